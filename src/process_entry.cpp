// Process entry; see process_entry.h. Command-line arguments are not read:
// neither GTK nor the application parses them.
#include "src/process_entry.h"

#include <pthread.h>

#include <exception>
#include <iostream>

#include "src/run_application.h"

namespace selvaro {

int process_entry(const ShellSettings& settings) {
  pthread_setname_np(pthread_self(), "main");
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
