// The least WebKitGTK window: what any program showing a page through WebKitGTK pays before its
// own page does anything. Same settings and environment as the program's window, sandbox on; the
// page is static HTML with the two marks bench/window_watch.py waits for (the close control and
// the active sidebar item), so window_face_bench.mjs measures it exactly like the program:
//
//   KELVARIN_PATH=build/webkit_floor bash scripts/with_desktop.sh node bench/window_face_bench.mjs
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "main/webkit_settings.h"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><body style='margin:0;background:#fff'>"
    "<div style='position:absolute;left:16px;top:13px;width:14px;height:14px;border-radius:7px;"
    "background:#ff5f57'></div>"
    "<div style='position:absolute;left:8px;top:130px;width:200px;height:28px;background:#2563eb'></div>"
    "</body></html>";

gboolean on_stop(gpointer window) {
  gtk_window_close(GTK_WINDOW(window));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvarin;
  setenv(kGdkGl.first, kGdkGl.second, 0);
  gtk_init(&argc, &argv);
  unsetenv(kGdkGl.first);
  for (const auto& [name, value] : kWebKitEnvironment) setenv(name, value, 0);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kelvarin");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);

  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  apply_page_settings(settings);

  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGINT, on_stop, window);
  g_unix_signal_add(SIGTERM, on_stop, window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  g_object_unref(data_manager);
  return 0;
}
