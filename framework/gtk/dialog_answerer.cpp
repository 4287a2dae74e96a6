// Scripted dialog answers for test builds; see dialog_answerer.h. The answer
// goes through the dialog's own "response" path, as a click would.
#include "framework/gtk/dialog_answerer.h"

#ifdef SELVARO_TEST_BUILD

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fw::gtk {
namespace {

// Takes the first line of the answers file, leaving the rest for later dialogs.
std::optional<std::string> next_answer() {
  const char* file = std::getenv("SELVARO_TEST_DIALOG_ANSWERS");
  if (!file || !*file) return std::nullopt;
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string first;
  if (!std::getline(in, first)) return std::nullopt;
  std::stringstream rest;
  rest << in.rdbuf();
  in.close();
  std::ofstream(file, std::ios::trunc) << rest.str();
  return first;
}

void log_dialog(const std::string& description_json) {
  const char* file = std::getenv("SELVARO_TEST_DIALOG_LOG");
  if (!file || !*file) return;
  std::ofstream(file, std::ios::app) << description_json << "\n";
}

struct Scripted {
  GtkDialog* dialog;
  DialogKind kind;
  std::string answer;
  int waits = 0;  // polls while the chooser takes the path in
};

// The chooser loads folders asynchronously; respond only once it reports the
// scripted path, as a person would click only after seeing it.
bool chooser_shows(GtkFileChooser* chooser, const std::filesystem::path& path) {
  gchar* shown = gtk_file_chooser_get_filename(chooser);
  const bool same = shown && path == shown;
  g_free(shown);
  return same;
}

gboolean apply_answer(gpointer data) {
  auto* scripted = static_cast<Scripted*>(data);
  GtkDialog* dialog = scripted->dialog;
  const std::string& answer = scripted->answer;
  const std::size_t space = answer.find(' ');
  const std::string value = space == std::string::npos ? std::string() : answer.substr(space + 1);
  if (scripted->kind == DialogKind::message) {
    gint response = GTK_RESPONSE_CANCEL;
    if (value == "Ok") response = GTK_RESPONSE_OK;
    if (value == "Yes") response = GTK_RESPONSE_YES;
    if (value == "No") response = GTK_RESPONSE_NO;
    gtk_dialog_response(dialog, response);
  } else if (value == "cancel") {
    gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
  } else {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    const std::filesystem::path path(value);
    if (scripted->kind == DialogKind::save) {
      // A scripted pick is a confirmed one, as if the user also said "replace",
      // unless the script wants the overwrite question to come.
      if (answer.rfind("save-unconfirmed ", 0) != 0) {
        g_object_set_data(G_OBJECT(dialog), kOverwriteConfirmedKey, GINT_TO_POINTER(1));
      }
      if (scripted->waits == 0) {
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
      }
      if (!chooser_shows(chooser, path) && ++scripted->waits < 200) {
        if (scripted->waits % 20 == 0) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
        return G_SOURCE_CONTINUE;
      }
    } else {
      gtk_file_chooser_select_filename(chooser, path.c_str());
    }
    gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  }
  g_object_unref(dialog);
  delete scripted;
  return G_SOURCE_REMOVE;
}

}  // namespace

void attach_dialog_answerer(GtkDialog* dialog, DialogKind kind, const std::string& description_json) {
  log_dialog(description_json);
  std::optional<std::string> answer = next_answer();
  if (!answer) return;
  g_object_ref(dialog);
  // Let the dialog map and load its folder first, as it would before a click.
  g_timeout_add(150, +[](gpointer data) -> gboolean {
    // Re-checked every 50 ms until applied.
    if (apply_answer(data) == G_SOURCE_CONTINUE) {
      g_timeout_add(50, apply_answer, data);
    }
    return G_SOURCE_REMOVE;
  }, new Scripted{dialog, kind, *answer});
}

}  // namespace fw::gtk

#else

namespace fw::gtk {
void attach_dialog_answerer(GtkDialog*, DialogKind, const std::string&) {}
}  // namespace fw::gtk

#endif
