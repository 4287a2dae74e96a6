// What the shell is told by the program it is built into, beyond the manifest:
// the shipped `selvaro` takes its build settings; the test build `selvaro-test`
// takes test addresses from its environment, so that parallel window tests
// never touch the default port. The shipped program reads no environment.
#pragma once

#include <string>

namespace selvaro {

struct ShellSettings {
  // The document service the page calls; the shell starts the local one there
  // when nothing answers. Empty: the shell starts no service.
  std::string docsvc_base;
  // PEM certificate that the update check trusts instead of the system's store.
  std::string update_ca_file;
  // Update feed address in place of the manifest's. Empty: the manifest's.
  std::string update_endpoint;
};

// The shipped program's: the build's SELVARO_API_BASE, the system store.
ShellSettings shipped_shell_settings();

// The test build's: SELVARO_TEST_API_BASE (unset: no service started),
// SELVARO_TEST_UPDATE_CA and SELVARO_TEST_UPDATE_ENDPOINT.
ShellSettings test_shell_settings();

}  // namespace selvaro
