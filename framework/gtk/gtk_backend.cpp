// WebKitGTK backend; see gtk_backend.h.
//
// Two URI schemes are registered on the web context, both secure and
// CORS-enabled: the page scheme (the fixed origin the embedded files are served
// on; it keys the page's storage, so it never changes) and the bridge scheme,
// to which the core page script POSTs commands. Page requests are answered on
// worker threads; bridge requests are handed to the command bridge, which
// decides, from the address the web view really shows, what may run.
#include "framework/gtk/gtk_backend.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/gtk/gtk_dialogs.h"
#include "framework/gtk/gtk_file_chooser.h"
#include "framework/gtk/gtk_language.h"
#include "framework/services/process_service.h"

namespace fw::gtk {
namespace {

#ifdef SELVARO_TEST_BUILD
constexpr bool kAutomation = true;
}  // namespace
}  // namespace fw::gtk
// The window tests' own pages, linked into the test build only.
const fw::AssetTable& selvaro_test_pages();
namespace fw::gtk {
namespace {
#else
constexpr bool kAutomation = false;
#endif

using RequestRef = std::shared_ptr<WebKitURISchemeRequest>;

RequestRef hold(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return RequestRef(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
}

// Answers `request` with `bytes`, which it takes.
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            const std::vector<std::pair<std::string, std::string>>& headers, GBytes* bytes) {
  const gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(soup_headers, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            const std::vector<std::pair<std::string, std::string>>& headers, const std::vector<std::uint8_t>& body) {
  finish(request, status, content_type, headers, g_bytes_new(body.data(), body.size()));
}

// A command's answer goes to the engine as it is, not copied: the register's read
// is megabytes.
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            const std::vector<std::pair<std::string, std::string>>& headers, std::string body) {
  auto* owned = new std::string(std::move(body));
  finish(request, status, content_type, headers,
         g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    +[](gpointer text) { delete static_cast<std::string*>(text); }, owned));
}

// Whether `uri` lies on `origin` ("selvaro://localhost"): the origin itself,
// or followed by a path, a query or a fragment.
bool on_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool is_web_address(std::string_view uri) {
  auto starts = [uri](std::string_view scheme) {
    return uri.size() >= scheme.size() && g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0;
  };
  return starts("http://") || starts("https://");
}

// The desktop's default handler for web addresses, the user's browser.
void open_in_browser(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    g_printerr("selvaro: could not open %s in the browser: %s\n", uri, error ? error->message : "unknown error");
  }
  if (error) g_error_free(error);
}

struct Window;
bool hold_reload(WebKitWebView* view, const Window& window);
const std::string& page_origin_of(const Window& window);

// The window shows only the application's own pages. A web link the user
// follows opens in the browser; every other navigation away (a script, a
// redirect, a form) and every new window is refused. Empty documents stay
// allowed for frames a page builds itself. A reload waits for the page to
// commit (see hold_reload).
gboolean decide_navigation(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer window) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view address = uri ? uri : "";
  const Window& own = *static_cast<const Window*>(window);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && on_origin(address, page_origin_of(own)) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD && hold_reload(view, own)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (on_origin(address, page_origin_of(own)) || address == "about:blank" || address == "about:srcdoc")) {
    return FALSE;
  }
  const bool followed_link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                             type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (is_web_address(address) && followed_link && webkit_navigation_action_is_user_gesture(action)) {
    open_in_browser(uri);
  } else {
    g_printerr("selvaro: refused to navigate the window to %s\n", uri ? uri : "(no address)");
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A dropped bridge request: the page's call fails as a failed load, with no
// answer from the bridge.
void drop(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "dropped");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

struct Window {
  WindowSetup setup;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  bool closing = false;                // the page is committing before the window goes
  std::vector<gint64> page_ends;       // when the web process ended unasked (monotonic µs)
};

const std::string& page_origin_of(const Window& window) { return window.setup.page_origin; }

// Runs the page's commit script (it commits the field being edited and waits
// for its storage changes to be handed over), then `then`, once: when the
// script ends or when the grace period has passed, whichever comes first.
// `before` names the action in the message when the script fails.
// `then` learns whether the page answered that some change is not on disk.
struct PageCommit {
  WebKitWebView* view;  // referenced until both the script and the timer have ended
  std::function<void(bool unsaved)> then;
  const char* before;
  guint timer = 0;
  int holders = 2;
  bool done = false;
  bool unsaved = false;
};

void end_page_commit(PageCommit* commit) {
  if (!commit->done) {
    commit->done = true;
    commit->then(commit->unsaved);
  }
  if (--commit->holders == 0) {
    g_object_unref(commit->view);
    delete commit;
  }
}

void commit_page_then(WebKitWebView* view, const WindowSetup& setup, const char* before,
                      std::function<void(bool unsaved)> then) {
  auto* commit = new PageCommit{WEBKIT_WEB_VIEW(g_object_ref(view)), std::move(then), before};
  const auto grace = static_cast<guint>(std::max<long long>(setup.close_grace.count(), 0));
  commit->timer = g_timeout_add(grace, +[](gpointer data) -> gboolean {
    auto* commit = static_cast<PageCommit*>(data);
    commit->timer = 0;
    end_page_commit(commit);
    return G_SOURCE_REMOVE;
  }, commit);
  webkit_web_view_call_async_javascript_function(
      view, setup.close_script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* commit = static_cast<PageCommit*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          if (jsc_value_is_string(value)) {
            gchar* answer = jsc_value_to_string(value);
            commit->unsaved = g_strcmp0(answer, "unsaved") == 0;
            g_free(answer);
          }
          g_object_unref(value);
        }
        if (error) {
          g_printerr("selvaro: the page could not commit before %s: %s\n", commit->before, error->message);
          g_error_free(error);
        }
        if (commit->timer) {
          g_source_remove(commit->timer);
          commit->timer = 0;
          --commit->holders;
        }
        end_page_commit(commit);
      },
      commit);
}

// Marks on the view: a reload waits for the page's commit; the reload that
// follows it goes through.
constexpr char kReloadHeld[] = "selvaro-reload-held";
constexpr char kReloadCommitted[] = "selvaro-reload-committed";

// A reload of the page (F5, location.reload) lets the page first commit the
// field being edited and hand its storage changes over, as closing does: a
// page that goes while its changes are on their way to the shell loses them,
// and the page that comes back is seeded from the shell. It reloads once the
// page has done so, at the latest after the grace period. True when held.
bool hold_reload(WebKitWebView* view, const Window& window) {
  if (window.setup.close_script.empty() || window.closing) return false;
  if (g_object_get_data(G_OBJECT(view), kReloadCommitted)) {
    g_object_set_data(G_OBJECT(view), kReloadCommitted, nullptr);
    return false;
  }
  if (g_object_get_data(G_OBJECT(view), kReloadHeld)) return true;  // one reload follows
  g_object_set_data(G_OBJECT(view), kReloadHeld, GINT_TO_POINTER(1));
  commit_page_then(view, window.setup, "reloading", [view](bool) {
    g_object_set_data(G_OBJECT(view), kReloadHeld, nullptr);
    g_object_set_data(G_OBJECT(view), kReloadCommitted, GINT_TO_POINTER(1));
    webkit_web_view_reload(view);
  });
  return true;
}

class GtkBackend final : public Backend {
 public:
  Status start() override {
    if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};
    if (std::optional<std::string> problem = use_gtk_texts_in(kDialogLanguage)) {
      std::cerr << "selvaro: the dialogs keep GTK's own language: " << *problem << "\n";
    }
    g_unix_signal_add(SIGTERM, on_terminate_requested, this);
    return ok_status();
  }

  Status create_window(const WindowSetup& setup) override;

  void run_on_main(std::function<void()> task) override {
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
      (*static_cast<std::function<void()>*>(data))();
      return G_SOURCE_REMOVE;
    }, heap, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void run(std::function<void()> on_started) override {
    run_on_main(std::move(on_started));
    gtk_main();
  }

  void quit() override {
    quitting_ = true;
    // Destroying the windows ends the loop from their "destroy" handler.
    std::vector<GtkWidget*> widgets;
    for (auto& window : windows_) widgets.push_back(window->widget);
    for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
    if (widgets.empty()) gtk_main_quit();
  }

  void present() override {
    if (!windows_.empty()) gtk_window_present(GTK_WINDOW(windows_.front()->widget));
  }

  void show_save_dialog(const SaveDialogRequest& request,
                        std::function<void(std::optional<std::filesystem::path>)> done) override {
    gtk::show_save_dialog(parent(), request, std::move(done));
  }
  void show_open_dialog(const OpenDialogRequest& request,
                        std::function<void(std::vector<std::filesystem::path>)> done) override {
    gtk::show_open_dialog(parent(), request, std::move(done));
  }
  void show_message(const MessageRequest& request, std::function<void(std::string)> done) override {
    gtk::show_message(parent(), request, std::move(done));
  }

 private:
  GtkWindow* parent() const { return windows_.empty() ? nullptr : GTK_WINDOW(windows_.front()->widget); }

  Window* window_for(WebKitWebView* view) {
    for (auto& window : windows_) {
      if (window->view == view) return window.get();
    }
    return nullptr;
  }

  WebKitWebContext* context_for(const WindowSetup& setup);
  static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_bridge_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_window_destroyed(GtkWidget* widget, gpointer self);
  static gboolean on_close_requested(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_terminate_requested(gpointer self);
  static void on_page_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  void offer_backup_then_close(Window* window, GtkWidget* widget);
  Window* window_of(GtkWidget* widget) {
    for (auto& window : windows_) {
      if (window->widget == widget) return window.get();
    }
    return nullptr;
  }

  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<Window>> windows_;
  bool quitting_ = false;
  bool terminating_ = false;  // SIGTERM: the session ends, nobody is asked
};

// One web context for the application: its data folder holds the page's
// persistent storage, so it is set explicitly and never left to WebKit's
// default, which follows the program's name.
WebKitWebContext* GtkBackend::context_for(const WindowSetup& setup) {
  if (context_) return context_;
  const std::string data = setup.data_folder.string();
  const std::string cache = (setup.data_folder / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
  g_object_unref(manager);

  webkit_web_context_register_uri_scheme(context_, setup.page_scheme.c_str(), on_page_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, setup.bridge_scheme.c_str(), on_bridge_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  for (const std::string* scheme : {&setup.page_scheme, &setup.bridge_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme->c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme->c_str());
  }

  if (kAutomation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
      WebKitApplicationInfo* info = webkit_application_info_new();
      webkit_application_info_set_name(info, "selvaro-test");
      webkit_automation_session_set_application_info(session, info);
      webkit_application_info_unref(info);
      // The driver gets the application's own window, not a new one.
      g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
        auto* backend = static_cast<GtkBackend*>(self);
        return backend->windows_.empty() ? nullptr : backend->windows_.front()->view;
      }), self);
    }), this);
  }
  return context_;
}

Status GtkBackend::create_window(const WindowSetup& setup) {
  auto window = std::make_unique<Window>();
  window->setup = setup;
  WebKitWebContext* context = context_for(setup);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The scripts carry the run key: only documents of the application's origin get them.
  const std::string own_documents = setup.page_origin + "/*";
  const char* const allow_list[] = {own_documents.c_str(), nullptr};
  for (const std::string& source : setup.page_scripts) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                   "user-content-manager", content,
                                                   // A driven view never shows a file chooser.
                                                   "is-controlled-by-automation",
                                                   kAutomation && !g_getenv("SELVARO_TEST_UNDRIVEN") ? TRUE : FALSE,
                                                   nullptr));
  g_object_unref(content);
  if (!view_widget) return Error{"the web view could not be created"};
  window->view = WEBKIT_WEB_VIEW(view_widget);

  WebKitSettings* settings = webkit_web_view_get_settings(window->view);
  webkit_settings_set_enable_developer_extras(settings, kAutomation || setup.window.devtools.value_or(false));
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (kAutomation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (setup.window.javascript_disabled) webkit_settings_set_enable_javascript(settings, FALSE);
  // Files dropped on the window stay with the native side; the page never navigates to them.
  if (setup.window.drag_drop_enabled) gtk_drag_dest_unset(view_widget);

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window->widget = widget;
  GtkWindow* gtk_window = GTK_WINDOW(widget);
  gtk_window_set_title(gtk_window, setup.window.title.c_str());
  gtk_window_set_default_size(gtk_window, static_cast<gint>(setup.window.width),
                              static_cast<gint>(setup.window.height));
  gtk_window_set_resizable(gtk_window, setup.window.resizable);
  gtk_window_set_decorated(gtk_window, setup.window.decorations);
  gtk_window_set_deletable(gtk_window, setup.window.closable);
  gtk_window_set_keep_above(gtk_window, setup.window.always_on_top);
  gtk_window_set_skip_taskbar_hint(gtk_window, setup.window.skip_taskbar);
  if (setup.window.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  GdkGeometry geometry{};
  int hints = 0;
  if (setup.window.min_width || setup.window.min_height) {
    geometry.min_width = static_cast<gint>(setup.window.min_width.value_or(0));
    geometry.min_height = static_cast<gint>(setup.window.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (setup.window.max_width || setup.window.max_height) {
    geometry.max_width = static_cast<gint>(setup.window.max_width.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<gint>(setup.window.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  if (setup.icon.width && setup.icon.rgba.size() == std::size_t{setup.icon.width} * setup.icon.height * 4) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(setup.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(setup.icon.width),
                                               static_cast<int>(setup.icon.height),
                                               static_cast<int>(setup.icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(gtk_window, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(widget), view_widget);

  g_signal_connect(window->view, "decide-policy", G_CALLBACK(decide_navigation), window.get());
  answer_file_inputs(window->view, own_documents);
  g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_page_ended), this);
  g_object_set_data(G_OBJECT(widget), "selvaro-window", window.get());
  g_signal_connect(window->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer widget) {
    gtk_widget_destroy(GTK_WIDGET(widget));
  }), widget);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_close_requested), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_window_destroyed), this);
#ifdef SELVARO_TEST_BUILD
  // Start-up measurement: the process ends the moment its page has loaded, so
  // the figure is start to load without the engine's teardown.
  if (g_getenv("SELVARO_TEST_QUIT_ON_LOAD")) {
    g_signal_connect(window->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
      if (event == WEBKIT_LOAD_FINISHED) _exit(0);
    }), nullptr);
  }
#endif

  Window* raw = window.get();
  windows_.push_back(std::move(window));
  webkit_web_view_load_uri(raw->view, setup.start_url.c_str());
  if (setup.window.maximized) gtk_window_maximize(gtk_window);
  if (setup.window.fullscreen) gtk_window_fullscreen(gtk_window);
  if (setup.window.visible) gtk_widget_show_all(widget);
  return ok_status();
}

// The page's web process ended without being asked (it crashed, or the
// system ended it for its memory): the page comes back, seeded from the
// shell's store, and the user is told once. A page that keeps ending is not
// reloaded for ever: after the third end within a minute the window says so
// and stays as it is.
void GtkBackend::on_page_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  Window* window = backend->window_for(view);
  if (!window || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || backend->quitting_) return;
  if (window->closing) {
    gtk_widget_destroy(window->widget);
    return;
  }
  const gint64 now = g_get_monotonic_time();
  auto& ends = window->page_ends;
  ends.erase(std::remove_if(ends.begin(), ends.end(), [now](gint64 at) { return now - at > 60 * G_USEC_PER_SEC; }),
             ends.end());
  ends.push_back(now);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "hết bộ nhớ" : "bị dừng đột ngột";
  g_printerr("selvaro: the page's web process ended (%s)\n", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory");
  if (ends.size() > 3) {
    backend->show_message({std::string("Trang của ứng dụng ") + why + " nhiều lần liên tiếp nên không được mở lại nữa. "
                           "Các thay đổi đã lưu vẫn còn. Hãy đóng cửa sổ rồi mở lại ứng dụng.",
                           "Selvaro", MessageKind::error, MessageButtons::ok}, [](std::string) {});
    return;
  }
  webkit_web_view_load_uri(view, window->setup.start_url.c_str());
  backend->show_message({std::string("Trang của ứng dụng ") + why + " và đã được mở lại. Các thay đổi đã lưu vẫn "
                         "còn; nội dung đang gõ dở trong một ô (chưa rời khỏi ô) có thể đã mất.",
                         "Selvaro", MessageKind::warning, MessageButtons::ok}, [](std::string) {});
}

void GtkBackend::on_window_destroyed(GtkWidget* widget, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  auto& windows = backend->windows_;
  windows.erase(std::remove_if(windows.begin(), windows.end(),
                               [widget](const auto& window) { return window->widget == widget; }),
                windows.end());
  if (windows.empty()) gtk_main_quit();
}

// The window manager's close: the page first commits the field being edited and
// its storage writes reach the disk, then the window goes, at the latest after
// the grace period.
gboolean GtkBackend::on_close_requested(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  Window* window = nullptr;
  for (auto& candidate : backend->windows_) {
    if (candidate->widget == widget) window = candidate.get();
  }
  if (!window || window->setup.close_script.empty() || backend->quitting_) return FALSE;
  if (window->closing) return TRUE;
  window->closing = true;

  g_object_ref(widget);
  const bool may_ask = !backend->terminating_;
  commit_page_then(window->view, window->setup, "closing", [backend, widget, may_ask](bool unsaved) {
    Window* still = backend->window_of(widget);
    if (unsaved && may_ask && still && !still->setup.unsaved_close_script.empty()) {
      backend->offer_backup_then_close(still, widget);
    } else {
      if (unsaved) g_printerr("selvaro: closing with changes that are not on disk\n");
      gtk_widget_destroy(widget);
    }
    g_object_unref(widget);
  });
  return TRUE;
}

// Closing found changes that are not on disk: the page offers to save a
// backup elsewhere, with no time limit (the user answers a dialog). The
// window goes unless the page answers that it stays.
void GtkBackend::offer_backup_then_close(Window* window, GtkWidget* widget) {
  g_object_ref(widget);
  webkit_web_view_call_async_javascript_function(
      window->view, window->setup.unsaved_close_script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* widget = static_cast<GtkWidget*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        bool close = true;
        if (value) {
          close = !jsc_value_is_boolean(value) || jsc_value_to_boolean(value);
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        if (close) {
          gtk_widget_destroy(widget);
        } else if (auto* window = static_cast<Window*>(g_object_get_data(G_OBJECT(widget), "selvaro-window"))) {
          window->closing = false;
        }
        g_object_unref(widget);
      },
      widget);
}

// SIGTERM (the session ends, the system shuts down) closes the windows as the
// window manager's close does, so that the page's last changes are kept too.
gboolean GtkBackend::on_terminate_requested(gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  backend->terminating_ = true;
  std::vector<GtkWidget*> widgets;
  for (auto& window : backend->windows_) widgets.push_back(window->widget);
  for (GtkWidget* widget : widgets) {
    if (!on_close_requested(widget, nullptr, self)) gtk_widget_destroy(widget);
  }
  if (widgets.empty()) gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

struct PageJob {
  std::function<AssetResponse(const std::string&)> serve;
  std::string url;
  RequestRef request;
  AssetResponse response;
};

void GtkBackend::on_page_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  Window* window = backend->window_for(webkit_uri_scheme_request_get_web_view(request));
  if (!window) window = backend->windows_.empty() ? nullptr : backend->windows_.front().get();
  if (!window) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no window");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::string url = webkit_uri_scheme_request_get_uri(request);
  std::function<AssetResponse(const std::string&)> serve = window->setup.serve;
#ifdef SELVARO_TEST_BUILD
  const std::string test_origin = window->setup.page_scheme + "://localhost";
  if (url.rfind(test_origin + "/__test/", 0) == 0) {
    serve = [test_origin](const std::string& address) {
      return serve_asset(selvaro_test_pages(), address, test_origin);
    };
  }
#endif
  auto* job = new PageJob{std::move(serve), std::move(url), hold(request), {}};
  // Decompression runs on a worker; the answer is sent from the main loop.
  GTask* task = g_task_new(nullptr, nullptr, +[](GObject*, GAsyncResult*, gpointer data) {
    std::unique_ptr<PageJob> job(static_cast<PageJob*>(data));
    const AssetResponse& r = job->response;
    finish(job->request.get(), r.status, r.content_type, r.headers, r.body);
  }, job);
  g_task_set_task_data(task, job, nullptr);
  g_task_run_in_thread(task, +[](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<PageJob*>(data);
    job->response = job->serve(job->url);
    g_task_return_boolean(task, TRUE);
  });
  g_object_unref(task);
}

void GtkBackend::on_bridge_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  Window* window = backend->window_for(view);
  if (!window) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no window");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  BridgeRequest bridge;
  bridge.url = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  bridge.method = method ? method : "GET";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(headers, +[](const char* name, const char* value, gpointer into) {
      gchar* lower = g_ascii_strdown(name, -1);
      (*static_cast<std::map<std::string, std::string>*>(into))[lower] = value;
      g_free(lower);
    }, &bridge.headers);
  }
  // A request without the run key is dropped before its body is read, and
  // finished at once as a failed load, so its body is never held.
  if (bridge.method != "OPTIONS" && !(window->setup.bridge_admits && window->setup.bridge_admits(bridge.headers))) {
    std::cerr << "selvaro: dropped a command request without the valid run key\n";
    drop(request);
    return;
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    std::uint8_t chunk[16384];
    while (true) {
      const gssize n = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr);
      if (n <= 0) break;
      bridge.body.insert(bridge.body.end(), chunk, chunk + n);
    }
    g_object_unref(body);
  }
  const char* page_url = webkit_web_view_get_uri(view);
  bridge.page_url = page_url ? page_url : "";
  bridge.window_label = window->setup.window.label;
  bridge.webview_label = window->setup.window.label;

  RequestRef held = hold(request);
  const DispatchOutcome outcome = window->setup.bridge(std::move(bridge), [held](BridgeReply reply) {
    std::vector<std::pair<std::string, std::string>> headers(reply.headers.begin(), reply.headers.end());
    finish(held.get(), reply.status, reply.content_type, headers, std::move(reply.body));
  });
  if (outcome == DispatchOutcome::dropped) drop(held.get());
}

}  // namespace

std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace fw::gtk

namespace fw {
std::unique_ptr<Backend> make_platform_backend() { return gtk::make_gtk_backend(); }
}  // namespace fw
