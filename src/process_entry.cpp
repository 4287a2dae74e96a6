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
  // Buffers as large as the register (a read's answer, on its way to the page)
  // get a mapping of their own, which goes back to the system when they are
  // freed. Left to itself, the allocator raises this bound to the largest block
  // freed so far and keeps the next ones in its heap, tens of MiB the window
  // then holds for good.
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
