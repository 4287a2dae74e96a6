// The application origin's local storage, kept by the shell in one file of the
// web view's data folder instead of the engine's own store, whose per-origin
// quota (about 2.5 million characters in WebKitGTK) is too small for a
// division's register and which commits its last writes on a timer that the
// end of the process can cut short.
//
// The page holds the items in memory and sends each change here; the store
// takes it at once and writes the items whole, on a writer thread of its own,
// through a temporary file that is flushed and renamed over the old one, so the
// file always holds one complete state. Changes that arrive while a write runs
// are coalesced into the next write; writes land in the order of the changes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "framework/result.h"

namespace fw {

class PageStore {
 public:
  using Items = std::map<std::string, std::string>;

  // `file` empty: no data folder, every call fails.
  explicit PageStore(std::filesystem::path file);
  // Lets a running write finish; changes not yet written are dropped.
  ~PageStore();
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  // The stored items; std::nullopt when nothing was ever stored (a first run,
  // or a register still in the engine's own storage). An unreadable file is an
  // error and stays untouched: no change is accepted over it.
  Result<std::optional<Items>> read();

  // Accept a change; the writer takes it to disk soon after.
  Status set(std::string key, std::string value);
  Status remove(const std::string& key);
  Status clear();

  // Why the latest write to disk failed; std::nullopt once one succeeds.
  std::optional<std::string> last_write_failure();

  // Waits until every accepted change is written (or its write has failed),
  // at most until `deadline`. True when nothing is left to write.
  bool wait_until_written(std::chrono::steady_clock::time_point deadline);

  const std::filesystem::path& file() const { return file_; }

 private:
  Status load_locked();
  Status change(const std::function<void(Items&)>& apply);
  void write_loop();

  const std::filesystem::path file_;
  std::mutex mutex_;
  std::condition_variable changed_;   // wakes the writer
  std::condition_variable settled_;   // wakes wait_until_written
  bool loaded_ = false;
  bool existed_ = false;
  std::optional<std::string> unreadable_;
  Items items_;
  std::uint64_t version_ = 0;   // count of accepted changes
  std::uint64_t settled_version_ = 0;  // changes up to here are written or failed
  std::optional<std::string> write_failure_;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace fw
