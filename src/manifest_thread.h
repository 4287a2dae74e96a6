// The manifest is built on a thread of its own with an 8 MiB stack, whatever
// the main thread's stack is, and the caller waits for it.
#pragma once

#include <cstddef>
#include <functional>

#include "framework/assets/asset_table.h"
#include "framework/manifest.h"
#include "framework/result.h"

namespace selvaro {

inline constexpr std::size_t kManifestThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kManifestThreadName = "gen-manifest";

// Runs `body` on a new thread named `name` with exactly `stack_bytes` of stack
// and waits for it. Fails, with the system's error text, only when the thread
// cannot be created.
fw::Status run_on_own_thread(const char* name, std::size_t stack_bytes, std::function<void()> body);

// The manifest thread's body: builds the manifest from the table's descriptor.
fw::Result<fw::Manifest> build_manifest_thread(fw::AssetTable embedded_files);

}  // namespace selvaro
