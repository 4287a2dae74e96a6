// Result<T>: a value or an error text the caller can show or log.
// Errors cross the layer's boundaries as values, never as exceptions.
#pragma once

#include <string>

#include "common/basic_result.h"

namespace fw {

struct Error {
  std::string message;
};

// The error side reads as its text: callers show or log it as is.
template <typename T>
class Result : public selvaro::BasicResult<T, Error> {
 public:
  using selvaro::BasicResult<T, Error>::BasicResult;
  const std::string& error() const { return selvaro::BasicResult<T, Error>::error().message; }
};

// Success without a value.
struct Done {};
using Status = Result<Done>;
inline Status ok_status() { return Done{}; }

}  // namespace fw
