// A command from the page as the layer hands it to a service or to the
// application's handler, and the responder that settles the page's promise.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace fw {

struct Manifest;

// What the framework knows of the application while it runs; handed to
// application commands as their `app` parameter.
struct AppContext {
  const Manifest* manifest = nullptr;
};

struct Command {
  std::string name;                            // as sent: "plugin:fs|write_file", "get_app_version"
  nlohmann::json args = nlohmann::json::object();  // JSON arguments (empty for a raw body)
  std::vector<std::uint8_t> body;              // raw bytes when the page sent a body
  bool has_raw_body = false;
  std::map<std::string, std::string> headers;  // the page's own headers, names in lower case
  std::string window_label;
  std::string webview_label;
  const AppContext* app = nullptr;             // nullptr when the context cannot be supplied
};

// The refusal sent when an answer holds a text that is not UTF-8.
inline constexpr std::string_view kNotUtf8AnswerText =
    "the answer holds a text that is not valid UTF-8 and cannot be sent to the page";

// Settles one pending promise of the page, at most once, from any thread.
// Copies share the same promise.
class Responder {
 public:
  // `ok` says resolve (payload is JSON text) or reject (payload is the plain text).
  using Reply = std::function<void(bool ok, std::string payload)>;

  // `text_reply`, when given, sends answers of resolve_text (plain text); without
  // it they go through `reply` as they are.
  explicit Responder(Reply reply, Reply text_reply = {});
  void resolve(const nlohmann::json& value) const;
  // Resolves with a text the page reads itself, not JSON: a large answer the page
  // would otherwise hold twice (the JSON text and what it parses to).
  void resolve_text(std::string text) const;
  void reject(std::string_view text) const;
  bool settled() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The application's own command handler: true when it handled (and answered)
// the command; false leaves the answer to the framework ("not found").
using CommandHandler = std::function<bool(Command& command, const Responder& responder)>;

}  // namespace fw
