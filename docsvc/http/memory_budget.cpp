// Reservations against the memory budget; see memory_budget.h.
#include "http/memory_budget.h"

#include <malloc.h>

namespace docsvc {

namespace {
// Below this, what requests freed is left to the allocator to reuse.
constexpr std::size_t kTrimAfterBytes = 32u << 20;
}  // namespace

bool MemoryBudget::try_reserve(std::size_t bytes) {
  std::size_t current = in_use_.load(std::memory_order_relaxed);
  do {
    if (bytes > limit_ || current > limit_ - bytes) return false;
  } while (!in_use_.compare_exchange_weak(current, current + bytes, std::memory_order_relaxed));
  return true;
}

void MemoryBudget::release(std::size_t bytes) {
  in_use_.fetch_sub(bytes, std::memory_order_relaxed);
  released_since_trim_.fetch_add(bytes, std::memory_order_relaxed);
}

void MemoryBudget::trim_when_quiet() {
  if (released_since_trim_.load(std::memory_order_relaxed) < kTrimAfterBytes) return;
  if (in_use() > limit_ / 4) return;
  released_since_trim_.store(0, std::memory_order_relaxed);
  // The service keeps freed blocks in its heaps (process_tuning); after a
  // burst of large requests that is most of its size, so it goes back.
  malloc_trim(0);
}

MemoryLease::~MemoryLease() {
  if (budget_ && bytes_) budget_->release(bytes_);
}

bool MemoryLease::grow(std::size_t bytes) {
  if (!budget_ || bytes == 0) return true;
  if (!budget_->try_reserve(bytes)) return false;
  bytes_ += bytes;
  return true;
}

}  // namespace docsvc
