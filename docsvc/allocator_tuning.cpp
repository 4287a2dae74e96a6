// glibc malloc thresholds; see allocator_tuning.h.
#include "allocator_tuning.h"

#include <malloc.h>

namespace docsvc {

void tune_allocator() {
  mallopt(M_MMAP_THRESHOLD, 16 << 20);  // blocks under 16 MB come from the heap...
  mallopt(M_TRIM_THRESHOLD, 64 << 20);  // ...which is trimmed only past 64 MB free at its top
}

}  // namespace docsvc
