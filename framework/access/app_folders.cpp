// Locates the application's per-user folders; see app_folders.h for the mapping.
#include "app_folders.h"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace fw {
namespace {

// Subfolder of the local-data folder that holds the web view's profile. It must
// stay the same from one version to the next, or the register is lost.
constexpr const char* kWebviewDataSubfolder = "webkitgtk";

#ifdef _WIN32

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::filesystem::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw))) folder = raw;
  CoTaskMemFree(raw);
  return folder;
}

#else

std::filesystem::path home_folder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

// An XDG variable counts only when it holds an absolute path; otherwise HOME + fallback.
std::filesystem::path xdg_folder(const char* variable, const char* fallback,
                                 const std::filesystem::path& home) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  if (home.empty()) return {};
  return home / fallback;
}

#endif

std::filesystem::path join(const std::filesystem::path& base, std::string_view identifier) {
  if (base.empty()) return {};
  return (base / std::string(identifier)).lexically_normal();
}

}  // namespace

AppFolders resolve_app_folders(std::string_view identifier) {
  AppFolders folders;
#ifdef _WIN32
  folders.config = join(known_folder(FOLDERID_RoamingAppData), identifier);
  folders.data = folders.config;
  folders.local_data = join(known_folder(FOLDERID_LocalAppData), identifier);
  folders.cache = folders.local_data;
#else
  std::filesystem::path home = home_folder();
  folders.config = join(xdg_folder("XDG_CONFIG_HOME", ".config", home), identifier);
  folders.data = join(xdg_folder("XDG_DATA_HOME", ".local/share", home), identifier);
  folders.local_data = folders.data;
  folders.cache = join(xdg_folder("XDG_CACHE_HOME", ".cache", home), identifier);
#endif
  if (!folders.local_data.empty()) folders.log = folders.local_data / "logs";
  return folders;
}

std::filesystem::path resolve_state_folder(std::string_view identifier) {
#ifdef _WIN32
  return join(known_folder(FOLDERID_LocalAppData), identifier);
#else
  return join(xdg_folder("XDG_STATE_HOME", ".local/state", home_folder()), identifier);
#endif
}

std::filesystem::path webview_data_folder(const AppFolders& folders) {
  if (folders.local_data.empty()) return {};
  return folders.local_data / kWebviewDataSubfolder;
}

}  // namespace fw
