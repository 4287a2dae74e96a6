// GTK implementations of the native dialogs: file choosers for save and open,
// and the message box. All are shown with gtk_widget_show and answer from
// their "response" signal on the main loop, never through gtk_dialog_run.
#pragma once

#include <gtk/gtk.h>

#include "framework/dialog_host.h"

namespace fw::gtk {

void show_save_dialog(GtkWindow* parent, const SaveDialogRequest& request,
                      std::function<void(std::optional<std::filesystem::path>)> done);
void show_open_dialog(GtkWindow* parent, const OpenDialogRequest& request,
                      std::function<void(std::vector<std::filesystem::path>)> done);
void show_message(GtkWindow* parent, const MessageRequest& request, std::function<void(std::string)> done);

// A filter pattern that matches `extension` in any letter case ("*.[jJ][sS]").
std::string case_blind_pattern(const std::string& extension);

}  // namespace fw::gtk
