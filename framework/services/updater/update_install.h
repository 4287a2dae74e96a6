// Installing a verified update package on Linux.
//
// The package is a self-contained executable installer: an ELF program or a
// script starting with "#!". It is written, executable by the user only, into
// a new private folder (mode 0700, "selvaro-update-XXXXXX") in the system's
// temporary folder, which lies outside every folder the page may write, so
// nothing the page does can swap the installer between writing and starting
// it. What earlier updates left there is removed first. It is then started
// detached (its own session, stdin from /dev/null, its output in the update
// log when one is given, see update_log.h) with
//   --update [--restart --args <the application's arguments...>]
// "--restart" asks it to start the application again once it has installed;
// everything after "--args" are the arguments the application was started
// with, without the program path. The caller then ends the process with
// status 0; the installer does the rest. Only call this with bytes whose
// signature has been verified.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "framework/result.h"

namespace fw {

enum class PackageKind { elf_program, script };

inline constexpr std::string_view kInvalidPackageText = "invalid updater binary format";

Result<PackageKind> recognise_package(std::span<const std::uint8_t> bytes);

std::vector<std::string> installer_arguments(bool restart, std::span<const std::string> app_arguments);

inline constexpr std::string_view kInstallerFolderPrefix = "selvaro-update-";

// Writes the installer into a new private folder in `temp_folder` and answers
// its path.
Result<std::filesystem::path> write_installer(std::span<const std::uint8_t> bytes,
                                              const std::filesystem::path& temp_folder);

// An installer folder younger than this may belong to an installer still
// running (another window's update): it is left for a later update to clear.
inline constexpr std::chrono::minutes kInstallerInUseFor{10};

// Removes the installer folders of earlier updates from `temp_folder` (only
// this user's, older than kInstallerInUseFor, never following a link), and
// `legacy_folder` when given.
void remove_earlier_installers(const std::filesystem::path& temp_folder,
                               const std::filesystem::path& legacy_folder);

// Starts `program` with `arguments` (argv[1...]) as a process of its own,
// with `output_fd` as its standard output and error when it is not -1.
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      int output_fd = -1);

struct InstallRequest {
  std::filesystem::path temp_folder;    // where the private folder is made
  bool restart = true;
  std::vector<std::string> app_arguments;  // without the program path
  std::filesystem::path legacy_folder;  // where older versions put installers; removed
  std::filesystem::path log_file;       // the update log; empty: the installer writes where this process does
};

// Recognise, clear earlier leftovers, write, start; on success the installer runs.
Status install_update(std::span<const std::uint8_t> bytes, const InstallRequest& request);

}  // namespace fw
