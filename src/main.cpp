// The executable's entry point. The test build takes its shell settings from
// the environment; the shipped program has them fixed.
#include "src/process_entry.h"
#include "src/shell_settings.h"

int main() {
#ifdef SELVARO_TEST_SHELL_SETTINGS
  return selvaro::process_entry(selvaro::test_shell_settings());
#else
  return selvaro::process_entry(selvaro::shipped_shell_settings());
#endif
}
