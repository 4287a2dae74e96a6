// Responder: settles once, whichever thread gets there first.
#include "framework/bridge/command.h"

#include <atomic>

namespace fw {

struct Responder::State {
  Reply reply;
  std::atomic<bool> settled{false};
};

Responder::Responder(Reply reply) : state_(std::make_shared<State>()) {
  state_->reply = std::move(reply);
}

void Responder::resolve(const nlohmann::json& value) const {
  if (state_->settled.exchange(true)) return;
  state_->reply(true, value.dump());
}

void Responder::reject(std::string_view text) const {
  if (state_->settled.exchange(true)) return;
  state_->reply(false, std::string(text));
}

bool Responder::settled() const { return state_->settled.load(); }

}  // namespace fw
