// BasicResult<T, E>: a value or an error, the one shape both programs use for
// operations that can fail. Each program names its own Error type and alias;
// errors cross boundaries as these values, never as exceptions.
#pragma once

#include <utility>
#include <variant>

namespace selvaro {

template <typename T, typename E>
class BasicResult {
 public:
  BasicResult(T value) : state_(std::move(value)) {}
  BasicResult(E error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

}  // namespace selvaro
