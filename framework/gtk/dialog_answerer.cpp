// Scripted dialog answers for test builds; see dialog_answerer.h. The answer
// goes through the dialog's own "response" path, as a click would.
#include "framework/gtk/dialog_answerer.h"

#ifdef SELVARO_TEST_BUILD

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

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

// Every label text inside `widget`, internal children included (the chooser's
// "Name" field, its places sidebar, the buttons).
void collect_label_texts(GtkWidget* widget, nlohmann::json& texts) {
  if (GTK_IS_LABEL(widget)) {
    const char* text = gtk_label_get_label(GTK_LABEL(widget));
    if (text && *text) texts.push_back(text);
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), +[](GtkWidget* child, gpointer data) {
      collect_label_texts(child, *static_cast<nlohmann::json*>(data));
    }, &texts);
  }
}

const char* button_label(GtkDialog* dialog, gint response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  return button && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
}

constexpr char kLoggedKey[] = "selvaro-dialog-logged";

// What the dialog shows as it opens, beside what it was asked to show: its
// window title, the folder a chooser opens in, its action buttons and texts.
void write_log_line(GtkDialog* dialog, const std::string& description_json) {
  g_object_set_data(G_OBJECT(dialog), kLoggedKey, GINT_TO_POINTER(1));
  const char* file = std::getenv("SELVARO_TEST_DIALOG_LOG");
  if (!file || !*file) return;
  nlohmann::json entry = nlohmann::json::parse(description_json);
  const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
  entry["windowTitle"] = title ? title : "";
  if (GTK_IS_FILE_CHOOSER(dialog)) {
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    entry["currentFolder"] = folder ? folder : "";
    g_free(folder);
  }
  nlohmann::json buttons = nlohmann::json::object();
  for (auto [name, response] : {std::pair{"accept", GTK_RESPONSE_ACCEPT}, std::pair{"cancel", GTK_RESPONSE_CANCEL},
                                std::pair{"ok", GTK_RESPONSE_OK}}) {
    if (const char* label = button_label(dialog, response)) buttons[name] = label;
  }
  entry["buttonLabels"] = buttons;
  nlohmann::json texts = nlohmann::json::array();
  collect_label_texts(GTK_WIDGET(dialog), texts);
  entry["texts"] = texts;
  std::ofstream(file, std::ios::app) << entry.dump() << "\n";
}

// A chooser takes its start folder in asynchronously: its line is written once
// it shows a folder (at the latest after 10 s), and a scripted answer waits for that.
struct PendingLog {
  GtkDialog* dialog;  // held until the line is written
  std::string description_json;
  gulong handler = 0;
};

void log_dialog(GtkDialog* dialog, const std::string& description_json) {
  gchar* folder = GTK_IS_FILE_CHOOSER(dialog) ? gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog))
                                              : nullptr;
  const bool waits_for_folder = GTK_IS_FILE_CHOOSER(dialog) && !folder;
  g_free(folder);
  if (!waits_for_folder) {
    write_log_line(dialog, description_json);
    return;
  }
  auto* pending = new PendingLog{GTK_DIALOG(g_object_ref(dialog)), description_json};
  pending->handler = g_signal_connect(dialog, "current-folder-changed", G_CALLBACK(+[](GtkFileChooser* self,
                                                                                        gpointer data) {
    if (!g_object_get_data(G_OBJECT(self), kLoggedKey)) {
      write_log_line(GTK_DIALOG(self), static_cast<PendingLog*>(data)->description_json);
    }
  }), pending);
  g_timeout_add(10000, +[](gpointer data) -> gboolean {
    auto* pending = static_cast<PendingLog*>(data);
    if (!g_object_get_data(G_OBJECT(pending->dialog), kLoggedKey)) {
      write_log_line(pending->dialog, pending->description_json);
    }
    // A dialog destroyed meanwhile has dropped its handlers already.
    if (g_signal_handler_is_connected(pending->dialog, pending->handler)) {
      g_signal_handler_disconnect(pending->dialog, pending->handler);
    }
    g_object_unref(pending->dialog);
    delete pending;
    return G_SOURCE_REMOVE;
  }, pending);
}

bool logged(GtkDialog* dialog) { return g_object_get_data(G_OBJECT(dialog), kLoggedKey) != nullptr; }

struct Scripted {
  GtkDialog* dialog;
  DialogKind kind;
  std::string answer;
  int waits = 0;  // polls while the chooser takes the path in
  int waits_for_log = 0;  // polls while the chooser takes its start folder in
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
  // Seen before answered; a chooser that never shows a folder is answered all the same.
  if (!logged(dialog) && ++scripted->waits_for_log < 200) return G_SOURCE_CONTINUE;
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
      // The whole path goes into the name field, as a person may type it, and the
      // chooser's folder stays: GTK's path bar aborts the process when its folder
      // changes while icon lookups of the folder shown before are still pending.
      if (scripted->waits % 20 == 0) gtk_file_chooser_set_current_name(chooser, path.c_str());
      if (!chooser_shows(chooser, path) && ++scripted->waits < 200) return G_SOURCE_CONTINUE;
    } else {
      // The pick counts once the chooser has it: a folder still loading selects later.
      if (scripted->waits % 20 == 0) gtk_file_chooser_select_filename(chooser, path.c_str());
      if (!chooser_shows(chooser, path) && ++scripted->waits < 200) return G_SOURCE_CONTINUE;
    }
    gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  }
  g_object_unref(dialog);
  delete scripted;
  return G_SOURCE_REMOVE;
}

}  // namespace

void attach_dialog_answerer(GtkDialog* dialog, DialogKind kind, const std::string& description_json) {
  log_dialog(dialog, description_json);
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
