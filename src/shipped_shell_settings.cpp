// The shipped program's shell settings: fixed when it is built.
#include "src/shell_settings.h"

namespace selvaro {

ShellSettings shipped_shell_settings() { return ShellSettings{SELVARO_API_BASE, "", ""}; }

}  // namespace selvaro
