// The per-run command key: 16 bytes from the operating system's random
// source, drawn once by the builder. Pages the framework injected present it
// with every command; anything else is dropped unanswered.
#pragma once

#include <string>

#include "framework/result.h"

namespace fw {

// 32 lower-case hex digits.
Result<std::string> draw_run_key();

// Constant-time comparison, so the check leaks nothing about the key.
bool run_keys_equal(const std::string& expected, const std::string& presented);

}  // namespace fw
