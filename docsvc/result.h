// Errors as values for the document service.
//
// Every operation that can fail returns a Result: either its value or an
// Error whose kind decides the HTTP status and whose message is the
// Vietnamese text the inspector sees. Nothing throws across these calls.
#pragma once

#include <string>
#include <utility>

#include "common/basic_result.h"

namespace docsvc {

enum class ErrorKind {
  invalid,    // the caller sent something wrong (400)
  not_found,  // no such template or path (404)
  too_large,  // a body or file over its limit (413)
  internal,   // the service's own fault (500); the message never shows internals
};

struct Error {
  ErrorKind kind = ErrorKind::internal;
  std::string message;
};

inline Error invalid(std::string message) { return {ErrorKind::invalid, std::move(message)}; }
inline Error not_found(std::string message) { return {ErrorKind::not_found, std::move(message)}; }
inline Error too_large(std::string message) { return {ErrorKind::too_large, std::move(message)}; }
inline Error internal(std::string message) { return {ErrorKind::internal, std::move(message)}; }

template <typename T>
using Result = selvaro::BasicResult<T, Error>;

// The value of an operation that only succeeds or fails.
struct Done {};
using Status = Result<Done>;
inline Status done() { return Done{}; }

}  // namespace docsvc
