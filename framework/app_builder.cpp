// Builder and running application; see app_builder.h. The application object
// owns the manifest, the services, the file scope and the bridge for the
// whole run; the backend only carries requests and shows windows.
#include "framework/app_builder.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "framework/access/app_folders.h"
#include "framework/access/file_scope.h"
#include "framework/bridge/command_bridge.h"
#include "framework/page_scripts.h"
#include "framework/bridge/run_key.h"
#include "framework/storage/storage_commands.h"
#include "framework/storage/storage_page_script.h"

namespace fw {
namespace {

std::string scheme_of(const std::string& origin) {
  const std::size_t colon = origin.find(':');
  return colon == std::string::npos ? origin : origin.substr(0, colon);
}

// How long closing the window waits for the page to hand over its last changes,
// and how long the process then waits for them to reach the disk (a loaded disk
// can take seconds to flush a large register; the window is gone by then).
constexpr std::chrono::seconds kCloseGrace{2};
constexpr std::chrono::seconds kWriteGrace{15};

// The page storage's folder, beside the engine's own data; no file command reaches it.
std::filesystem::path page_store_folder(const AppFolders& folders) {
  const std::filesystem::path webview = webview_data_folder(folders);
  return webview.empty() ? webview : webview / "page-storage";
}

// The start page "index.html" opens the bare origin; other pages are appended to it.
std::string start_url_for(const WindowConfig& window, const std::string& origin) {
  if (window.url.find("://") != std::string::npos) return window.url;
  if (window.url == "index.html" || window.url.empty()) return origin + "/";
  return origin + "/" + window.url;
}

class RunningApp final : public App, public ServiceHost {
 public:
  RunningApp(std::string run_key, Manifest manifest, std::vector<std::unique_ptr<Service>> services,
             CommandHandler handler, std::unique_ptr<Backend> backend)
      : run_key_(std::move(run_key)),
        manifest_(std::move(manifest)),
        services_(std::move(services)),
        handler_(std::move(handler)),
        backend_(std::move(backend)),
        folders_(resolve_app_folders(manifest_.config.identity.identifier)),
        scope_(folders_),
        store_(page_store_folder(folders_)) {
    context_.manifest = &manifest_;
    std::vector<Service*> routed;
    for (auto& service : services_) routed.push_back(service.get());
    const std::string scheme = scheme_of(manifest_.page_origin);
    bridge_scheme_ = scheme + "-ipc";
    bridge_origin_ = manifest_.page_origin;
    bridge_origin_.replace(0, scheme.size(), bridge_scheme_);
    // The storage commands are the framework's own and pass the checks of
    // application commands: the run key and the application's own page.
    CommandHandler own_commands = [this](Command& command, const Responder& responder) {
      if (handle_storage_command(store_, command, responder)) return true;
      return handler_ && handler_(command, responder);
    };
    bridge_.emplace(BridgeSettings{run_key_, manifest_.page_origin, bridge_origin_}, std::move(routed),
                    std::move(own_commands), &context_, [this](std::function<void()> task) { run_on_main(std::move(task)); });
  }

  Status initialize_services() {
    for (auto& service : services_) {
      const auto it = manifest_.config.plugins.find(std::string(service->name()));
      const nlohmann::json* settings = it == manifest_.config.plugins.end() ? nullptr : &it->second;
      Status status = service->initialize(settings, *this);
      if (!status) return Error{"service " + std::string(service->name()) + ": " + status.error()};
    }
    return ok_status();
  }

  [[noreturn]] void run() override {
    backend_->run([this] {
      for (const WindowConfig& window : manifest_.config.app.windows) {
        if (!window.create) continue;
        Status status = backend_->create_window(setup_for(window));
        if (!status) {
          std::cerr << "Failed to setup app: " << status.error() << "\n";
          std::fflush(stderr);
          std::_Exit(101);
        }
      }
    });
    // What the page handed over reaches the disk and the journal is folded
    // into the full file, so the next start reads one file.
    if (!store_.close(std::chrono::steady_clock::now() + kWriteGrace)) {
      std::cerr << "selvaro: the page storage was still being written at exit: " << store_.folder().string() << "\n";
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(exit_status_);
  }

  // ServiceHost
  const Manifest& manifest() const override { return manifest_; }
  DialogHost& dialogs() override { return *backend_; }
  FileScope& file_scope() override { return scope_; }
  void run_on_main(std::function<void()> task) override { backend_->run_on_main(std::move(task)); }
  void end_process(int status) override {
    exit_status_ = status;
    backend_->quit();
  }

 private:
  WindowSetup setup_for(const WindowConfig& window) {
    WindowSetup setup;
    setup.window = window;
    setup.icon = manifest_.default_icon;
    setup.start_url = start_url_for(window, manifest_.page_origin);
    setup.page_scheme = scheme_of(manifest_.page_origin);
    setup.page_origin = manifest_.page_origin;
    setup.bridge_scheme = bridge_scheme_;
    setup.page_scripts.push_back(storage_page_script(run_key_, bridge_origin_ + "/", manifest_.page_origin));
    setup.close_script = std::string(close_commit_script());
    setup.close_grace = kCloseGrace;
    setup.unsaved_close_script = std::string(unsaved_close_script());
    if (manifest_.config.app.with_global_native_interface) {
      for (const PageScript& script : manifest_.page_scripts) {
        setup.page_scripts.push_back(fill_page_script(script.source, run_key_, bridge_origin_ + "/"));
      }
    }
    setup.data_folder = webview_data_folder(folders_);
    setup.serve = [this](const std::string& url) {
      return serve_asset(manifest_.assets, url, manifest_.page_origin);
    };
    setup.bridge_admits = [this](const std::map<std::string, std::string>& headers) {
      return bridge_->admits(headers);
    };
    setup.bridge = [this](BridgeRequest request, BridgeReplySink sink) {
      return bridge_->dispatch(std::move(request), std::move(sink));
    };
    return setup;
  }

  std::string run_key_;
  Manifest manifest_;
  std::vector<std::unique_ptr<Service>> services_;
  CommandHandler handler_;
  std::unique_ptr<Backend> backend_;
  AppFolders folders_;
  FileScope scope_;
  PageStore store_;
  AppContext context_;
  std::string bridge_scheme_;
  std::string bridge_origin_;
  std::optional<CommandBridge> bridge_;
  int exit_status_ = 0;
};

}  // namespace

Result<AppBuilder> AppBuilder::create() {
  Result<std::string> key = draw_run_key();
  if (!key) return Error{key.error()};
  AppBuilder builder;
  builder.run_key_ = std::move(*key);
  return builder;
}

AppBuilder& AppBuilder::register_service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

AppBuilder& AppBuilder::set_command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(Manifest manifest, std::unique_ptr<Backend> backend) {
  if (!backend) return Error{"no platform backend"};
  Status started = backend->start();
  if (!started) return Error{started.error()};
  auto app = std::make_unique<RunningApp>(run_key_, std::move(manifest), std::move(services_),
                                          std::move(handler_), std::move(backend));
  Status services = app->initialize_services();
  if (!services) return Error{services.error()};
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace fw
