// Process entry; see process_entry.h. Command-line arguments are not read:
// neither GTK nor the application parses them.
#include "src/process_entry.h"

#include <malloc.h>
#include <sys/prctl.h>

#include <exception>
#include <iostream>

#include "src/run_application.h"

namespace selvaro {

int process_entry(const ShellSettings& settings) {
  // The main thread's name is what ps and the system monitor show for the process.
  prctl(PR_SET_NAME, kProcessName);
  // The register passes through in buffers of many megabytes (the store's read,
  // a fold, an answer to the page). A fixed threshold keeps every such buffer in
  // its own mapping, given back to the system when freed, instead of letting the
  // heap keep its high-water mark for the rest of the session.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  try {
    run_application(settings);
  } catch (const std::exception& error) {
    std::cerr << "selvaro: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "selvaro: unknown fatal error\n";
  }
  return 101;
}

}  // namespace selvaro
