// The WebKitGTK backend: GTK 3 windows, WebKitGTK 4.1 web views, the page and
// bridge URI schemes, page-global script injection, GTK dialogs and the GTK
// main loop. Everything platform-specific of the framework lives in this folder.
#pragma once

#include <memory>

#include "framework/backend.h"

namespace fw::gtk {

// A test build (SELVARO_TEST_BUILD) additionally allows WebDriver automation
// and can answer dialogs from a script; the shipped build cannot.
std::unique_ptr<Backend> make_gtk_backend();

}  // namespace fw::gtk
