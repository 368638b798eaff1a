#include "main/window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "main/webkit_settings.h"
#include "support/log.h"

namespace kelvarin {

namespace {

struct WindowState {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string origin;
  //! When the page was last asked to close and has not answered; 0 when it is not being asked.
  gint64 close_asked_at = 0;
};

// Closing asks the page first, as a reload does: its unsaved edits raise the question, and the
// view's "close" signal ends the window once the page agrees. A page that neither closes nor asks
// (hung) is closed at once by a second close some seconds later.
void ask_to_close(WindowState* state) {
  constexpr gint64 kUnansweredUs = 5 * G_USEC_PER_SEC;
  const gint64 now = g_get_monotonic_time();
  if (state->close_asked_at != 0 && now - state->close_asked_at > kUnansweredUs) {
    gtk_widget_destroy(GTK_WIDGET(state->window));
    return;
  }
  state->close_asked_at = now;
  webkit_web_view_try_close(state->view);
}

// The window manager's close (title bar of a decorated frame, Alt+F4, the task bar) asks too.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  ask_to_close(static_cast<WindowState*>(data));
  return TRUE;
}

// WebKit closes a page that has not answered a close request within a few tens of milliseconds,
// without its question: on a busy machine unsaved edits went unasked. A close that comes while we
// wait for the page's answer is checked with the page itself: a cancelled "beforeunload" means
// unsaved edits, and the page is asked again.
constexpr const char* kHasUnsavedEdits =
    "(() => { const e = new Event('beforeunload', { cancelable: true }); window.dispatchEvent(e); "
    "return e.defaultPrevented; })()";

void on_unsaved_answer(GObject* view, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool unsaved = value && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  if (!unsaved) {
    if (state->window) gtk_widget_destroy(GTK_WIDGET(state->window));
  } else if (state->close_asked_at != 0) {
    webkit_web_view_try_close(state->view);
  }
  // Otherwise the question is on screen: the user decides.
}

void on_view_close(WebKitWebView* view, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->close_asked_at == 0) {
    // The user answered the page's question, or nothing asked the page to close.
    if (state->window) gtk_widget_destroy(GTK_WIDGET(state->window));
    return;
  }
  webkit_web_view_evaluate_javascript(view, kHasUnsavedEdits, -1, nullptr, nullptr, nullptr, on_unsaved_answer, state);
}

// The page answered by asking its question: the user decides now, however long it takes.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    static_cast<WindowState*>(data)->close_asked_at = 0;
  return FALSE;  // WebKit shows it
}

void start_drag(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window || (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN)) return;
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

// A line the page prints, {"print": text}, goes to our log as it is.
void print_page_line(JSCValue* value) {
  JSCValue* text = jsc_value_object_get_property(value, "print");
  if (jsc_value_is_string(text)) {
    char* line = jsc_value_to_string(text);
    log::info("{}", line ? line : "");
    g_free(line);
  }
  g_object_unref(text);
}

// The title bar's operations and the page's printed lines; anything else is ignored.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (jsc_value_is_object(value) && !jsc_value_is_array(value)) {
    print_page_line(value);
    return;
  }
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string op = text ? text : "";
  g_free(text);
  if (op == "drag") {
    start_drag(state->window);
  } else if (op == "close") {
    ask_to_close(state);
  } else if (op == "minimize") {
    gtk_window_iconify(state->window);
  } else if (op == "toggle_maximize") {
    // Ask the window each time: the user may have changed it by other means.
    if (gtk_window_is_maximized(state->window)) {
      gtk_window_unmaximize(state->window);
    } else {
      gtk_window_maximize(state->window);
    }
  }
}

// The view shows our own pages only: other addresses and new windows are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest* request =
        webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(nav));
    std::string uri = webkit_uri_request_get_uri(request);
    const std::string prefix = state->origin + "/";
    // Chart frames load from our own chart route too, so no other address is needed.
    if (uri.compare(0, prefix.size(), prefix) != 0) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  static_cast<WindowState*>(data)->window = nullptr;
  gtk_main_quit();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  log::warn("⚠️  The window's web process ended ({})",
            reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
}

// SIGINT and SIGTERM end the window without asking the page, so the server stops cleanly.
gboolean on_stop_signal(gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->window) gtk_widget_destroy(GTK_WIDGET(state->window));
  return G_SOURCE_CONTINUE;
}

// The pages lay out in two columns from 1280 px on. Where the screen's work area leaves less
// than a comfortable margin around that, the window opens maximised; elsewhere it opens at a
// size that keeps two columns, centred.
void place_on_screen(GtkWindow* window) {
  constexpr int kPreferredWidth = 1440, kPreferredHeight = 900;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) {
    gtk_window_set_default_size(window, kPreferredWidth, kPreferredHeight);
    return;
  }
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  int width = std::min(area.width, kPreferredWidth);
  int height = std::min(area.height, kPreferredHeight);
  gtk_window_set_default_size(window, width, height);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (area.width < kPreferredWidth + 80 || area.height < kPreferredHeight + 60) gtk_window_maximize(window);
}

// Set only when the user has not set them, and taken back once WebKit has read them and started
// its processes, so that programs we start later do not inherit them.
std::vector<const char*> webkit_environment_set;
void (*window_shown)(unsigned long) = nullptr;
bool (*keys_refused)() = nullptr;

// Runs before GTK hands the key to the focused widget: while the agent's keys go out, a key here
// is one that lost its way, or the operator's, and neither may type into the page. Clicks still
// reach it (Pause, Emergency Stop).
gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer) { return keys_refused && keys_refused() ? TRUE : FALSE; }

// Tells the program the window's X id: desktop actions never touch it.
void report_shown(GtkWidget* window) {
  if (!window_shown) return;
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk && GDK_IS_X11_WINDOW(gdk)) window_shown(gdk_x11_window_get_xid(gdk));
#endif
}

}  // namespace

}  // namespace kelvarin

bool kelvarin_window_available() {
  using namespace kelvarin;
  bool set_gl = !g_getenv(kGdkGl.first);
  if (set_gl) g_setenv(kGdkGl.first, kGdkGl.second, TRUE);
  bool available = gtk_init_check(nullptr, nullptr);
  if (set_gl) g_unsetenv(kGdkGl.first);  // GDK read it during initialisation
  for (const auto& [name, value] : kWebKitEnvironment) {
    if (g_getenv(name)) continue;
    g_setenv(name, value, TRUE);
    webkit_environment_set.push_back(name);
  }
  return available;
}

void kelvarin_window_on_shown(void (*shown)(unsigned long xid)) { kelvarin::window_shown = shown; }

void kelvarin_window_on_key(bool (*refused)()) { kelvarin::keys_refused = refused; }

int kelvarin_run_window(const char* entry_url, const char* origin, const char* no_sandbox) {
  using namespace kelvarin;
  WindowState state;
  state.origin = origin;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state.window = GTK_WINDOW(window);
  gtk_window_set_title(state.window, "Kelvarin");
  gtk_window_set_decorated(state.window, FALSE);
  place_on_screen(state.window);

  // Nothing of the session outlives the window: the access cookie and caches stay in memory.
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Before the first view: the web process starts with the view.
  if (no_sandbox) {
    log::warn("⚠️  The window's web process runs without its sandbox: {}", no_sandbox);
  } else {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    log::info("🛡️ The window's web process runs in its sandbox");
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::kelvarin", G_CALLBACK(on_script_message), &state);
  webkit_user_content_manager_register_script_message_handler(content, "kelvarin");

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  // The page's lines reach our log through the script message handler; WebKit's own echo of the
  // console (on standard error, whatever the setting's name) would write each one twice.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  apply_page_settings(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  state.view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &state);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &state);

  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &state);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), &state);
  guint sigint = g_unix_signal_add(SIGINT, on_stop_signal, &state);
  guint sigterm = g_unix_signal_add(SIGTERM, on_stop_signal, &state);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), entry_url);
  // The network and web processes have started: WebKit has read its settings from the environment.
  for (const char* name : webkit_environment_set) g_unsetenv(name);
  webkit_environment_set.clear();
  gtk_widget_show_all(window);
  report_shown(window);
  gtk_main();
  g_source_remove(sigint);
  g_source_remove(sigterm);

  g_object_unref(content);
  g_object_unref(context);
  g_object_unref(data_manager);
  return 0;
}
