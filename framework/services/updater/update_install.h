// Installing a verified update package on Linux.
//
// The package is a self-contained executable installer: an ELF program or a
// script starting with "#!". It is written, executable by the user only, into
// a new folder under the application's cache folder ("updates/install-XXXXXX/"),
// then started detached (its own session, stdin from /dev/null) with
//   --update [--restart --args <the application's arguments...>]
// "--restart" asks it to start the application again once it has installed;
// everything after "--args" are the arguments the application was started
// with, without the program path. The caller then ends the process with
// status 0; the installer does the rest. Only call this with bytes whose
// signature has been verified.
#pragma once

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

// Writes the installer into a new folder under `cache_folder`/updates and
// answers its path.
Result<std::filesystem::path> write_installer(std::span<const std::uint8_t> bytes,
                                              const std::filesystem::path& cache_folder);

// Starts `program` with `arguments` (argv[1...]) as a process of its own.
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

struct InstallRequest {
  std::filesystem::path cache_folder;
  bool restart = true;
  std::vector<std::string> app_arguments;  // without the program path
};

// Recognise, write, start; on success the installer runs.
Status install_update(std::span<const std::uint8_t> bytes, const InstallRequest& request);

}  // namespace fw
