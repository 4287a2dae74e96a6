// The platform interface: everything that touches the windowing toolkit and
// the web engine. The rest of the framework (bridge, grants, file scope,
// services, asset serving) is platform-free and talks to the platform only
// through this. One backend per platform; the Linux one is framework/gtk.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/assets/asset_server.h"
#include "framework/bridge/bridge_request.h"
#include "framework/dialog_host.h"
#include "framework/manifest.h"
#include "framework/result.h"

namespace fw {

// What a backend needs to create one window and its web view.
struct WindowSetup {
  WindowConfig window;
  Icon icon;                          // the manifest's default icon
  std::string start_url;              // absolute address of the start page
  std::string page_scheme;            // "selvaro": served from the embedded files
  std::string page_origin;            // "selvaro://localhost": the only origin the window shows
  std::string bridge_scheme;          // "selvaro-ipc": the command bridge
  std::vector<std::string> page_scripts;  // injected at document start, main frame of page_origin only, in order
  std::filesystem::path data_folder;  // the web view's data folder (storage and cache)

  // When the user closes the window, the backend runs this body of an async
  // function in the page and closes once its promise settles, or after
  // `close_grace`. Empty: the window closes at once.
  std::string close_script;
  std::chrono::milliseconds close_grace{0};
  // Run, with no time limit, when the close script answered "unsaved" (some
  // change is not on disk); the window stays when its promise settles to false.
  std::string unsaved_close_script;
  std::function<AssetResponse(const std::string& url)> serve;
  std::function<DispatchOutcome(BridgeRequest, BridgeReplySink)> bridge;
  // Whether a bridge request with these headers (names in lower case) carries
  // the run key; asked before its body is read, so a refused body is never held.
  std::function<bool(const std::map<std::string, std::string>& headers)> bridge_admits;
};

class Backend : public DialogHost {
 public:
  // Prepares the toolkit on the calling (main) thread.
  virtual Status start() = 0;
  // Creates a window with its web view. Called on the main loop once it runs.
  virtual Status create_window(const WindowSetup& setup) = 0;
  // Runs `task` on the main loop; callable from any thread.
  virtual void run_on_main(std::function<void()> task) = 0;
  // Runs the event loop; `on_started` runs on the loop first. Returns when the
  // last window has closed.
  virtual void run(std::function<void()> on_started) = 0;
  // Closes the windows so that the loop returns.
  virtual void quit() = 0;
  // Brings the application's window to the front. Called on the main loop.
  virtual void present() = 0;
};

// The backend of this platform.
std::unique_ptr<Backend> make_platform_backend();

}  // namespace fw
