// Command bridge; see command_bridge.h.
#include "framework/bridge/command_bridge.h"

#include <exception>
#include <iostream>

#include "framework/access/command_check.h"
#include "framework/assets/asset_path.h"
#include "framework/bridge/run_key.h"

namespace fw {
namespace {

// An absent header reads as empty. `name` must be in lower case, because the backend stores header
// names that way.
std::string header(const BridgeRequest& request, std::string_view name) {
  const auto it = request.headers.find(std::string(name));
  return it == request.headers.end() ? std::string() : it->second;
}

// The answer is readable by the page that asked; other pages only ever get refusals.
std::string allow_origin_for(const BridgeRequest& request, const std::string& page_origin) {
  // Echoes the request's own Origin header and falls back to the page origin when there is none.
  const std::string origin = header(request, "origin");
  return origin.empty() ? page_origin : origin;
}

// Every bridge answer, refusals included, carries the allow-origin header and no-store.
BridgeReply make_reply(int status, std::string content_type, std::string body, std::string allow_origin) {
  BridgeReply reply;
  reply.status = status;
  reply.content_type = std::move(content_type);
  reply.body = std::move(body);
  reply.headers["Access-Control-Allow-Origin"] = std::move(allow_origin);
  reply.headers["Cache-Control"] = "no-store";
  return reply;
}

}  // namespace

CommandBridge::CommandBridge(BridgeSettings settings, std::vector<Service*> services,
                             CommandHandler handler, const AppContext* app, Post post_to_main)
    : settings_(std::move(settings)),
      services_(std::move(services)),
      handler_(std::move(handler)),
      app_(app),
      post_(std::move(post_to_main)) {}

bool CommandBridge::is_own_page(std::string_view page_url) const {
  const std::string_view origin = settings_.page_origin;
  if (page_url.substr(0, origin.size()) != origin) return false;
  if (page_url.size() == origin.size()) return true;
  const char next = page_url[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

// The same comparison as the key check in dispatch, made on headers alone, so it can be asked
// before any body exists. A missing header means the request is refused.
bool CommandBridge::admits(const std::map<std::string, std::string>& headers) const {
  const auto key = headers.find(std::string(kRunKeyHeader));
  return key != headers.end() && run_keys_equal(settings_.run_key, key->second);
}

DispatchOutcome CommandBridge::dispatch(BridgeRequest request, BridgeReplySink sink) {
  const std::string allow_origin = allow_origin_for(request, settings_.page_origin);
  // Preflights are answered before the run-key check. They only state that POST and any header are
  // allowed, and no command runs.
  if (request.method == "OPTIONS") {
    BridgeReply reply = make_reply(204, "text/plain", "", allow_origin);
    reply.headers["Access-Control-Allow-Methods"] = "POST";
    reply.headers["Access-Control-Allow-Headers"] = "*";
    // This answer is also posted to the main loop, which keeps the routed contract that the sink
    // runs once and on that loop.
    post_([sink, reply] { sink(reply); });
    return DispatchOutcome::routed;
  }

  // The key comes first: a page the framework did not inject runs nothing.
  if (!run_keys_equal(settings_.run_key, header(request, kRunKeyHeader))) {
    std::cerr << "selvaro: dropped a command request without the valid run key\n";
    // Nothing is posted, so the sink is never called and the request stays unanswered.
    return DispatchOutcome::dropped;
  }

  Command command;
  const std::string prefix = settings_.bridge_origin + "/";
  std::string_view target = request.url;
  const std::size_t cut = target.find_first_of("?#");
  if (cut != std::string_view::npos) target = target.substr(0, cut);
  if (target.substr(0, prefix.size()) == prefix) target.remove_prefix(prefix.size());
  command.name = percent_decode(target);
  command.window_label = request.window_label;
  command.webview_label = request.webview_label;
  command.app = app_;

  // Captures are copies, so the closure stays usable after dispatch returns, when a service
  // answers later.
  auto answer = [post = post_, sink, allow_origin](int status, const char* type, std::string payload) {
    BridgeReply reply = make_reply(status, type, std::move(payload), allow_origin);
    post([sink, reply = std::move(reply)] { sink(reply); });
  };
  // A JSON resolve becomes 200, a rejection becomes 400 with plain text, and resolve_text becomes
  // 200 with plain text. The Responder lets only the first of these through.
  Responder responder(
      [answer](bool ok, std::string payload) {
        if (ok) answer(200, "application/json", std::move(payload));
        else answer(400, "text/plain; charset=utf-8", std::move(payload));
      },
      [answer](bool, std::string payload) { answer(200, "text/plain; charset=utf-8", std::move(payload)); });

  // Local means the page the web view really shows is ours, and the engine's Origin
  // header (which page script cannot set; the bridge is another origin, so the
  // engine always sends it) agrees: a page still running while the view already
  // navigates to ours is caught by the second.
  const bool local = is_own_page(request.page_url) && header(request, "origin") == settings_.page_origin;
  // Decided on the name and the caller alone, before the body is parsed, so a refused command
  // never has its arguments read.
  const CommandDecision decision =
      check_command(command.name, CommandCaller{request.window_label, request.webview_label, local});
  if (!decision.allowed) {
    responder.reject(decision.error);
    return DispatchOutcome::routed;
  }

  const std::string content_type = header(request, "content-type");
  // A prefix match, so "application/json; charset=utf-8" counts. An empty JSON body leaves args as
  // an empty object, and any other type passes the bytes on raw with args left empty.
  if (content_type.rfind("application/json", 0) == 0) {
    if (!request.body.empty()) {
      // Parsed without exceptions: malformed input gives a discarded value, which is checked next.
      command.args = nlohmann::json::parse(request.body.begin(), request.body.end(), nullptr, false);
      if (command.args.is_discarded()) {
        responder.reject("invalid command arguments: not JSON");
        return DispatchOutcome::routed;
      }
    }
  } else {
    command.body = std::move(request.body);
    command.has_raw_body = true;
  }
  // Removed so that no service or handler finds the key among the page's headers.
  request.headers.erase(std::string(kRunKeyHeader));
  command.headers = std::move(request.headers);

  route(command, responder);
  return DispatchOutcome::routed;
}

void CommandBridge::route(Command& command, const Responder& responder) {
  // The one place every command passes: whatever a service or the handler
  // throws becomes the page's rejection, never the end of the process.
  try {
    route_unguarded(command, responder);
  } catch (const std::exception& failure) {
    // The exception's text goes into the page's rejection, after the command's name.
    responder.reject("command " + command.name + " failed: " + failure.what());
  } catch (...) {
    responder.reject("command " + command.name + " failed");
  }
}

void CommandBridge::route_unguarded(Command& command, const Responder& responder) {
  const std::string_view name = command.name;
  if (name.rfind("plugin:", 0) == 0) {
    // For "plugin:fs|write_file", the service name is "fs" and the command name is "write_file".
    const std::string_view key = name.substr(7);
    const std::size_t bar = key.find('|');
    // A plugin name with no bar, such as "plugin:fs", is refused using the full name.
    if (bar == std::string_view::npos) {
      responder.reject(command_not_found_text(name));
      return;
    }
    const std::string_view service_name = key.substr(0, bar);
    const std::string_view command_name = key.substr(bar + 1);
    // Only the first service with a matching name is asked. If it returns false, the search ends
    // and the refusal names only the part after the bar.
    for (Service* service : services_) {
      if (service->name() != service_name) continue;
      if (service->handle(command_name, command, responder)) return;
      break;
    }
    responder.reject(command_not_found_text(command_name));
    return;
  }
  // Names without the plugin prefix go to the application's handler. A missing handler, or one
  // that returns false, gives "not found" with the full name.
  if (handler_ && handler_(command, responder)) return;
  responder.reject(command_not_found_text(name));
}

}  // namespace fw
