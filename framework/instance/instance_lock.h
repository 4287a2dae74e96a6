// One window per data folder. The first start of the application holds an
// exclusive lock on "instance-<key>.lock" for as long as it runs and listens on
// the socket "instance-<key>.sock" beside it; a second start with the same data
// folder asks the first to come to the front and ends, so no second process
// ever writes the register. Both lie in the account's runtime folder
// (runtime_folder.h), where no page command reaches, and <key> is a hash of
// the data folder's canonical path: two accounts, or two test homes, never
// block each other, and no session bus is needed.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "framework/result.h"

namespace fw {

struct InstanceFiles {
  std::filesystem::path lock, socket;
};

class InstanceLock {
 public:
  // Where the lock and the socket of `data_folder` lie; creates the runtime
  // folder when missing.
  static Result<InstanceFiles> files_for(const std::filesystem::path& data_folder);

  // Takes the lock, or learns that another process holds it; with `patience`,
  // a lock still held is tried again until it is let go or that time has passed
  // (a restart waits so for the process it replaces). A link or a file of
  // another account at the lock's place is refused, never followed or used.
  static Result<InstanceLock> claim(const std::filesystem::path& data_folder,
                                    std::chrono::milliseconds patience = std::chrono::milliseconds(0));

  InstanceLock(InstanceLock&&) noexcept;
  InstanceLock& operator=(InstanceLock&&) noexcept;
  ~InstanceLock();

  bool held() const;

  // Holder: `show` is called, on a thread of the lock's own, each time a
  // second start asks for the window.
  void serve(std::function<void()> show);

  // Not the holder: asks the holder to show its window, waiting at most a few
  // seconds for it to answer (it may be starting). True when it answered.
  bool ask_holder_to_show() const;

 private:
  struct State;
  explicit InstanceLock(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace fw
