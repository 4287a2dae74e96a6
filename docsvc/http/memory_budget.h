// The memory that requests may hold at once.
//
// Bodies, the JSON parsed from them, filled packages and spreadsheets are
// what makes the service grow; a few large requests at the same time, each
// within its own limit, could otherwise take every byte of the machine.
// Each request reserves what it will need before it needs it: the server
// reserves the body (times what parsing it costs) before reading it, and a
// handler reserves more before a large piece of work. A reservation that
// does not fit is refused, and the request answered 503 with a text, while
// smaller requests go on. A lease gives its bytes back when the request ends.
#pragma once

#include <atomic>
#include <cstddef>

namespace docsvc {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit) : limit_(limit) {}

  bool try_reserve(std::size_t bytes);
  void release(std::size_t bytes);
  std::size_t limit() const { return limit_; }
  std::size_t in_use() const { return in_use_.load(std::memory_order_relaxed); }

  // Hands freed heap memory back to the kernel after large requests have
  // ended, once little is reserved; the server calls it about once a second.
  void trim_when_quiet();

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> in_use_{0};
  std::atomic<std::size_t> released_since_trim_{0};
};

// One request's share of a budget; gives it back when destroyed.
class MemoryLease {
 public:
  MemoryLease() = default;
  explicit MemoryLease(MemoryBudget* budget) : budget_(budget) {}
  // Draws on `budget` from now on; only while nothing is reserved.
  void attach(MemoryBudget* budget) {
    if (bytes_ == 0) budget_ = budget;
  }
  ~MemoryLease();
  MemoryLease(const MemoryLease&) = delete;
  MemoryLease& operator=(const MemoryLease&) = delete;

  // Reserves `bytes` more; false (and nothing reserved) when they do not fit.
  bool grow(std::size_t bytes);
  std::size_t bytes() const { return bytes_; }

 private:
  MemoryBudget* budget_ = nullptr;
  std::size_t bytes_ = 0;
};

// The answer's text when the budget is spent.
inline constexpr const char* kBusyMessage =
    "Dịch vụ văn bản đang xử lý nhiều yêu cầu lớn cùng lúc; vui lòng thử lại sau ít phút.";

}  // namespace docsvc
