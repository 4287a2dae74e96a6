// glibc malloc thresholds and the time zone; see process_tuning.h.
#include "process_tuning.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <ctime>

namespace docsvc {

void tune_process() {
  mallopt(M_MMAP_THRESHOLD, 16 << 20);  // blocks under 16 MB come from the heap...
  // ...and each heap gives back what is free at its top past 2 MB. A
  // thread's own heap (glibc keeps one per thread, up to eight per core)
  // is trimmed only there, never by malloc_trim: with 64 MB, ten
  // spreadsheets of 20,000 cases left 242 MB behind an idle 13 MB.
  mallopt(M_TRIM_THRESHOLD, 2 << 20);
  // The same zone glibc reads when TZ is unset, named once.
  setenv("TZ", ":/etc/localtime", /*overwrite=*/0);
  tzset();
  // One descriptor per connection, past the usual soft limit of 1024.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

}  // namespace docsvc
