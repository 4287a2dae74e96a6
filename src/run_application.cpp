// Start-up; see run_application.h. Every failure on the way is fatal with
// status 101; a normal end comes from the event loop with status 0.
#include "src/run_application.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "framework/access/app_folders.h"
#include "framework/app_builder.h"
#include "framework/backend.h"
#include "framework/instance/instance_lock.h"
#include "framework/services/dialog_service.h"
#include "framework/services/fs_service.h"
#include "framework/services/process_service.h"
#include "framework/services/updater_service.h"
#include "src/docsvc/start.h"
#include "src/handle_command.h"
#include "src/manifest_thread.h"

namespace selvaro {
namespace {

// How long a restart's new process waits for the old one to close its window
// and end; a busy machine takes some seconds.
constexpr std::chrono::seconds kRestartPatience{60};

[[noreturn]] void stop(const std::string& line) {
  std::cerr << line << "\n";
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace

void run_application(const ShellSettings& settings) {
  run_application_with(&build_manifest_thread, kManifestThreadStack, settings);
}

void run_application_with(ManifestThreadBody body, std::size_t stack_bytes, const ShellSettings& settings) {
  fw::Result<fw::AppBuilder> builder = fw::AppBuilder::create();
  if (!builder) stop("error while running the application: " + builder.error());
  builder->register_service(
      std::make_unique<fw::UpdaterService>(fw::UpdaterTransport{settings.update_ca_file, settings.update_endpoint}));
  builder->register_service(std::make_unique<fw::ProcessService>());
  builder->register_service(std::make_unique<fw::DialogService>());
  builder->register_service(std::make_unique<fw::FsService>());
  builder->set_command_handler(&handle_command);

  fw::AssetTable descriptor = settings.page_files;
  std::optional<fw::Result<fw::Manifest>> built;
  fw::Status started = run_on_own_thread(kManifestThreadName, stack_bytes,
                                         [&] { built.emplace(body(descriptor)); });
  if (!started) stop("unable to create thread with 8MiB stack: " + started.error());
  if (!built || !built->ok()) {
    stop("error while creating the generated manifest: " +
         (built ? built->error() : std::string("the manifest thread returned nothing")));
  }

  fw::Manifest& manifest = built->value();
  const std::string identifier = manifest.config.identity.identifier;
  const std::string version = manifest.config.identity.version.value_or("");
  // One window per data folder: a second start shows the first window and ends.
  const std::filesystem::path data_folder = fw::resolve_app_folders(identifier).data;
  // A restart's new process waits for the one it replaces to end (and let go).
  const std::string restarted_from(fw::kRestartedFromVariable);
  const bool restarted = std::getenv(restarted_from.c_str()) != nullptr;
  ::unsetenv(restarted_from.c_str());
  fw::Result<fw::InstanceLock> instance =
      fw::InstanceLock::claim(data_folder, restarted ? kRestartPatience : std::chrono::milliseconds(0));
  if (!instance) stop("error while running the application: " + instance.error());
  if (!instance->held()) {
    const bool shown = instance->ask_holder_to_show();
    std::cerr << "selvaro: Selvaro đã mở cho thư mục dữ liệu " << data_folder.string()
              << (shown ? "; cửa sổ đó được đưa lên trước.\n" : "; cửa sổ đó chưa trả lời.\n");
    std::fflush(stderr);
    std::exit(0);
  }
  if (std::optional<fw::PageScript> guard = docsvc_page_script(settings.docsvc_base)) {
    manifest.page_scripts.push_back(std::move(*guard));
  }

  std::unique_ptr<fw::Backend> backend = fw::make_platform_backend();
  fw::Backend* platform = backend.get();
  fw::Result<std::unique_ptr<fw::App>> app = builder->build(std::move(manifest), std::move(backend));
  if (!app) stop("error while running the application: " + app.error());

  // One line on the terminal and one message in the window.
  auto tell_user = [platform](const std::string& text, DocsvcNews news) {
    std::cerr << "selvaro: " << text << "\n";
    const fw::MessageKind kind = news == DocsvcNews::back ? fw::MessageKind::info : fw::MessageKind::warning;
    platform->run_on_main([platform, text, kind] {
      // Queued again, behind the window's creation, so the message has its parent.
      platform->run_on_main([platform, text, kind] {
        platform->show_message({text, "Selvaro", kind, fw::MessageButtons::ok}, [](std::string) {});
      });
    });
  };
  // After the build, which fails without a display before any service starts.
  if (std::optional<std::string> problem = start_docsvc(settings.docsvc_base, identifier, version, tell_user)) {
    tell_user(*problem, DocsvcNews::trouble);
  }
  instance->serve([platform] { platform->run_on_main([platform] { platform->present(); }); });
  (*app)->run();
  // GCC does not carry [[noreturn]] through the virtual call.
  __builtin_unreachable();
}

}  // namespace selvaro
