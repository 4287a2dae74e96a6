// The test build's shell settings, from its environment (test build only).
#include <cstdlib>

#include "src/shell_settings.h"

namespace selvaro {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

ShellSettings test_shell_settings() {
  return ShellSettings{variable("SELVARO_TEST_API_BASE"), variable("SELVARO_TEST_UPDATE_CA"),
                       variable("SELVARO_TEST_UPDATE_ENDPOINT")};
}

}  // namespace selvaro
