// A request on the command-bridge scheme as a backend receives it, and the
// answer the backend sends back. Transport only: no rules here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fw {

struct BridgeRequest {
  std::string url;                             // "selvaro-ipc://localhost/<encoded name>"
  std::string method;                          // "POST"; "OPTIONS" for a preflight
  std::map<std::string, std::string> headers;  // names in lower case
  std::vector<std::uint8_t> body;
  std::string page_url;       // the address the web view shows, as the backend knows it
  std::string window_label;   // the window holding the web view
  std::string webview_label;
};

struct BridgeReply {
  int status = 200;
  std::string content_type;
  std::map<std::string, std::string> headers;
  std::string body;
};

using BridgeReplySink = std::function<void(BridgeReply)>;

enum class DispatchOutcome {
  routed,   // the sink will be called exactly once, on the main loop
  dropped,  // wrong key: the sink is never called, the request must stay unanswered
};

}  // namespace fw
