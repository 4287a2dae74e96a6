// The document service's start-up step; see start.h.
#include "src/docsvc/start.h"

#include <glib-unix.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "framework/access/app_folders.h"
#include "src/docsvc/launcher.h"
#include "src/docsvc/page_guard.h"

namespace selvaro {
namespace {

DocsvcLauncher& launcher() {
  static DocsvcLauncher instance;
  return instance;
}

// The installed selvaro-docsvc lies beside this program (in the build tree a
// link stands there).
std::filesystem::path service_program() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path("selvaro") : self).parent_path() / "selvaro-docsvc";
}

// Lock and process-id files live for the session: the runtime folder when
// there is one, else the application's cache folder.
std::filesystem::path state_folder(std::string_view app_identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return std::filesystem::path(runtime) / std::string(app_identifier);
  return fw::resolve_app_folders(app_identifier).cache;
}

// Ends the run as the signal would, after the service is stopped.
gboolean end_on_signal(gpointer signal_number) {
  launcher().release();
  const int number = GPOINTER_TO_INT(signal_number);
  signal(number, SIG_DFL);
  raise(number);
  return G_SOURCE_REMOVE;
}

// The address the shell keeps a service at: a plain-http loopback one. A
// division's own server, or https, is only used, as it is.
std::optional<DocsvcAddress> kept_address(const std::string& base) {
  const std::optional<DocsvcAddress> address = parse_docsvc_address(base);
  if (!address || !address->loopback() || address->scheme != "http") return std::nullopt;
  return address;
}

}  // namespace

std::optional<fw::PageScript> docsvc_page_script(const std::string& base) {
  const std::optional<DocsvcAddress> address = kept_address(base);
  if (!address) return std::nullopt;
  return docsvc_page_guard(*address);
}

std::optional<std::string> start_docsvc(const std::string& base, std::string_view app_identifier,
                                        const std::string& app_version,
                                        std::function<void(const std::string&, DocsvcNews)> tell_user) {
  if (base.empty()) return std::nullopt;
  if (!parse_docsvc_address(base)) return docsvc_unavailable_text("địa chỉ \"" + base + "\" không hợp lệ");
  const std::optional<DocsvcAddress> address = kept_address(base);
  if (!address) return std::nullopt;

  DocsvcLaunch launch{*address, service_program(), state_folder(app_identifier), app_version};
  fw::Status ready = launcher().ensure(launch);
  std::atexit([] { launcher().release(); });
  for (int number : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(number, &end_on_signal, GINT_TO_POINTER(number));
  launcher().watch(std::move(tell_user));
  if (!ready) return ready.error();
  return std::nullopt;
}

void answer_docsvc_back(const fw::Responder& responder) {
  launcher().when_back([responder](std::optional<std::string> refusal) {
    if (refusal) {
      responder.reject(*refusal);
    } else {
      responder.resolve(nullptr);
    }
  });
}

void answer_docsvc_ready(const fw::Responder& responder) {
  launcher().when_usable([responder](std::optional<std::string> refusal) {
    if (refusal) {
      responder.reject(*refusal);
    } else {
      responder.resolve(nullptr);
    }
  });
}

}  // namespace selvaro
