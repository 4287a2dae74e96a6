// Responder: settles once, whichever thread gets there first.
#include "framework/bridge/command.h"

#include <atomic>

namespace fw {

struct Responder::State {
  Reply reply;
  Reply text_reply;
  std::atomic<bool> settled{false};
};

Responder::Responder(Reply reply, Reply text_reply) : state_(std::make_shared<State>()) {
  state_->reply = std::move(reply);
  state_->text_reply = std::move(text_reply);
}

void Responder::resolve(const nlohmann::json& value) const {
  if (state_->settled.exchange(true)) return;
  // A text that is not UTF-8 cannot be sent as JSON; the page gets a refusal
  // instead, and no exception reaches the toolkit's callback that answered.
  std::string payload;
  try {
    payload = value.dump();
  } catch (const nlohmann::json::exception&) {
    state_->reply(false, std::string(kNotUtf8AnswerText));
    return;
  }
  state_->reply(true, std::move(payload));
}

void Responder::resolve_text(std::string text) const {
  if (state_->settled.exchange(true)) return;
  (state_->text_reply ? state_->text_reply : state_->reply)(true, std::move(text));
}

void Responder::reject(std::string_view text) const {
  if (state_->settled.exchange(true)) return;
  state_->reply(false, std::string(text));
}

bool Responder::settled() const { return state_->settled.load(); }

}  // namespace fw
