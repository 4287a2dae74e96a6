// glibc malloc thresholds and the time zone; see process_tuning.h.
#include "process_tuning.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <ctime>

namespace docsvc {

void tune_process() {
  mallopt(M_MMAP_THRESHOLD, 16 << 20);  // blocks under 16 MB come from the heap...
  mallopt(M_TRIM_THRESHOLD, 64 << 20);  // ...which is trimmed only past 64 MB free at its top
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
