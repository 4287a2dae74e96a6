// The command bridge: turns a request on the bridge scheme into a command and
// routes it. The per-run key is checked first (a wrong one: nothing runs, no
// answer, one stderr line), then the grants against the page's real origin as
// the backend saw it (never anything the page says about itself), then the
// command goes to its service or to the application's handler.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/bridge/bridge_request.h"
#include "framework/bridge/command.h"
#include "framework/service.h"

namespace fw {

// The header that carries the per-run key.
inline constexpr std::string_view kRunKeyHeader = "selvaro-invoke-key";

struct BridgeSettings {
  std::string run_key;
  std::string page_origin;    // "selvaro://localhost"
  std::string bridge_origin;  // "selvaro-ipc://localhost"
};

class CommandBridge {
 public:
  using Post = std::function<void(std::function<void()>)>;

  CommandBridge(BridgeSettings settings, std::vector<Service*> services, CommandHandler handler,
                const AppContext* app, Post post_to_main);

  DispatchOutcome dispatch(BridgeRequest request, BridgeReplySink sink);

  // Whether a request with these headers may be dispatched at all: a
  // preflight, or a request with the run key. The backend asks before it
  // reads the body, so a refused request is dropped with its body at once.
  bool admits(const std::map<std::string, std::string>& headers) const;

  // Whether `page_url` lies on the application's own origin.
  bool is_own_page(std::string_view page_url) const;

 private:
  void route(Command& command, const Responder& responder);
  void route_unguarded(Command& command, const Responder& responder);

  BridgeSettings settings_;
  std::vector<Service*> services_;
  CommandHandler handler_;
  const AppContext* app_;
  Post post_;
};

}  // namespace fw
