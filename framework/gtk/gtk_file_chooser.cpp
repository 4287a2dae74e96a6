// The page's file inputs answered by the shell's chooser; see gtk_file_chooser.h.
#include "framework/gtk/gtk_file_chooser.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "framework/gtk/gtk_dialogs.h"

namespace fw::gtk {
namespace {

constexpr char kWorld[] = "selvaro-file-inputs";
constexpr char kFallbackTitle[] = "Chọn file";

// Runs in its own world: the page's scripts neither see nor change it. A click
// reaches it before the input's default action asks for a chooser.
constexpr char kNoteClickedInput[] = R"js(
var clickedFileInput = null;
addEventListener('click', event => {
  const input = event.target;
  if (input instanceof HTMLInputElement && input.type === 'file')
    clickedFileInput = { title: input.dataset.chooserTitle || '', accept: input.accept || '' };
}, true);
)js";

// The input noted last, handed over once.
constexpr char kTakeClickedInput[] =
    "(() => { const noted = clickedFileInput; clickedFileInput = null; return JSON.stringify(noted); })()";

struct Pending {
  WebKitFileChooserRequest* request;  // held until answered
  WebKitWebView* view;                // held for the chooser's parent
};

void show_chooser(Pending* pending, const std::string& title, const std::string& accept) {
  OpenDialogRequest open;
  open.title = title.empty() ? kFallbackTitle : title;
  open.filters = filters_from_accept(accept);
  open.multiple = webkit_file_chooser_request_get_select_multiple(pending->request);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(pending->view));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  WebKitFileChooserRequest* request = pending->request;
  g_object_unref(pending->view);
  delete pending;
  show_open_dialog(parent, open, [request](std::vector<std::filesystem::path> picked) {
    if (picked.empty()) {
      webkit_file_chooser_request_cancel(request);
    } else {
      std::vector<std::string> names;
      for (const auto& path : picked) names.push_back(path.string());
      std::vector<const gchar*> list;
      for (const auto& name : names) list.push_back(name.c_str());
      list.push_back(nullptr);
      webkit_file_chooser_request_select_files(request, list.data());
    }
    g_object_unref(request);
  });
}

void on_clicked_input(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::string title, accept;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
    if (jsc_value_is_string(value)) {
      gchar* text = jsc_value_to_string(value);
      const nlohmann::json noted = nlohmann::json::parse(text ? text : "", nullptr, false);
      g_free(text);
      if (noted.is_object()) {
        title = noted.value("title", "");
        accept = noted.value("accept", "");
      }
    }
    g_object_unref(value);
  }
  show_chooser(pending, title, accept);
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  auto* pending = new Pending{WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)),
                              WEBKIT_WEB_VIEW(g_object_ref(view))};
  webkit_web_view_evaluate_javascript(view, kTakeClickedInput, -1, kWorld, nullptr, nullptr, on_clicked_input,
                                      pending);
  return TRUE;
}

}  // namespace

std::vector<FileFilter> filters_from_accept(const std::string& accept) {
  FileFilter filter;
  std::string name;
  for (std::size_t start = 0; start <= accept.size();) {
    const std::size_t end = std::min(accept.find(',', start), accept.size());
    std::string token = accept.substr(start, end - start);
    start = end + 1;
    const std::size_t first = token.find_first_not_of(" \t");
    const std::size_t last = token.find_last_not_of(" \t");
    if (first == std::string::npos) continue;
    token = token.substr(first, last - first + 1);
    // Media types ("image/*") name no extension the chooser could match by name.
    if (token.size() < 2 || token[0] != '.') continue;
    filter.extensions.push_back(token.substr(1));
    name += (name.empty() ? "" : ", ") + token;
  }
  if (filter.extensions.empty()) return {};
  filter.name = "File " + name;
  return {filter};
}

void answer_file_inputs(WebKitWebView* view, const std::string& own_documents) {
  const char* const allow_list[] = {own_documents.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kNoteClickedInput, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
      allow_list, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

}  // namespace fw::gtk
