// The page's file inputs open the shell's own open chooser instead of
// WebKit's: titled by the input's `data-chooser-title` (in the page's language)
// and filtered by its `accept`. A script in a world of its own notes which
// input was clicked; WebKit's file-chooser request then asks it, and the
// chooser's answer goes back to the input (or the input's cancel event fires).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "framework/dialog_host.h"

namespace fw::gtk {

// Takes over `view`'s file-chooser requests, each chooser modal on the view's
// window; the script goes to the documents matching `own_documents` (a URI
// pattern such as "selvaro://localhost/*").
void answer_file_inputs(WebKitWebView* view, const std::string& own_documents);

// The chooser filter for an input's `accept` value: its extensions (".docx",
// case kept, without the dot), named after them; no extensions, no filter.
std::vector<FileFilter> filters_from_accept(const std::string& accept);

}  // namespace fw::gtk
