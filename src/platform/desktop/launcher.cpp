#include "platform/desktop/launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <chrono>
#include <filesystem>

#include "platform/desktop/g_error_guard.h"
#include "support/lazy_library.h"
#include "platform/process_runner.h"
#include "support/text.h"

namespace kelvarin::desktop {

namespace {

// The GIO functions used here, loaded on first use.
struct Gio {
  KELVARIN_LAZY_FUNCTION(g_app_info_get_all);
  KELVARIN_LAZY_FUNCTION(g_app_info_get_default_for_uri_scheme);
  KELVARIN_LAZY_FUNCTION(g_app_info_get_display_name);
  KELVARIN_LAZY_FUNCTION(g_app_info_get_id);
  KELVARIN_LAZY_FUNCTION(g_app_info_get_name);
  KELVARIN_LAZY_FUNCTION(g_app_info_launch_uris);
  KELVARIN_LAZY_FUNCTION(g_desktop_app_info_get_type);
  KELVARIN_LAZY_FUNCTION(g_desktop_app_info_launch_uris_as_manager_with_fds);
  KELVARIN_LAZY_FUNCTION(g_desktop_app_info_new);
  KELVARIN_LAZY_FUNCTION(g_file_get_uri);
  KELVARIN_LAZY_FUNCTION(g_file_new_for_commandline_arg);
  KELVARIN_LAZY_FUNCTION(g_file_query_default_handler);
};

//! GIO, or nullptr when it cannot be loaded (then no desktop entry or default application is
//! known, and the plain program and xdg-open routes remain).
const Gio* gio() {
  static const Gio* loaded = [] {
    static Gio g;
    const bool ok =
        load_functions(
            "libgio-2.0.so.0",
            {KELVARIN_LAZY_SLOT(g, g_app_info_get_all), KELVARIN_LAZY_SLOT(g, g_app_info_get_default_for_uri_scheme),
             KELVARIN_LAZY_SLOT(g, g_app_info_get_display_name), KELVARIN_LAZY_SLOT(g, g_app_info_get_id),
             KELVARIN_LAZY_SLOT(g, g_app_info_get_name), KELVARIN_LAZY_SLOT(g, g_app_info_launch_uris),
             KELVARIN_LAZY_SLOT(g, g_desktop_app_info_get_type),
             KELVARIN_LAZY_SLOT(g, g_desktop_app_info_launch_uris_as_manager_with_fds),
             KELVARIN_LAZY_SLOT(g, g_desktop_app_info_new), KELVARIN_LAZY_SLOT(g, g_file_get_uri),
             KELVARIN_LAZY_SLOT(g, g_file_new_for_commandline_arg),
             KELVARIN_LAZY_SLOT(g, g_file_query_default_handler)})
            .has_value();
    return ok ? &g : nullptr;
  }();
  return loaded;
}

void new_session(gpointer) { ::setsid(); }

// Starts the program with /dev/null for every standard stream in a session of its own and waits
// up to `wait` for it to end; a program still running then is left alone.
Result<ProcessResult> spawn_detached(std::vector<std::string> argv, std::chrono::milliseconds wait) {
  ProcessOptions options;
  options.argv = std::move(argv);
  options.detach = true;
  options.new_session = true;
  options.detach_wait = wait;
  return run_process(options);
}

Result<void> launch_app_info(const Gio& g, GAppInfo* info, const std::string& uri) {
  GList* uris = nullptr;
  if (!uri.empty()) uris = g_list_append(uris, const_cast<char*>(uri.c_str()));
  GErrorGuard err;
  gboolean ok = FALSE;
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(info), g.g_desktop_app_info_get_type())) {
    ok = g.g_desktop_app_info_launch_uris_as_manager_with_fds(reinterpret_cast<GDesktopAppInfo*>(info), uris, nullptr,
                                                              G_SPAWN_SEARCH_PATH, new_session, nullptr, nullptr,
                                                              nullptr, null_fd, null_fd, null_fd, &err.error);
  } else {
    ok = g.g_app_info_launch_uris(info, uris, nullptr, &err.error);
  }
  if (null_fd >= 0) ::close(null_fd);
  g_list_free(uris);
  if (!ok) return fail(err.error ? err.error->message : "the application could not be started");
  return {};
}

// xdg-open when no default application is known: a quick failure is a failure; one that is still
// busy after a moment has started something.
Result<void> xdg_open(const std::string& target) {
  auto program = find_executable("xdg-open");
  if (!program) return fail("no application is registered for it and xdg-open is not installed");
  auto started = spawn_detached({"xdg-open", target}, std::chrono::seconds(3));
  if (!started) return fail(started.error());
  if (!started->running && started->exit_code != 0)
    return fail("no application is registered for it (xdg-open failed)");
  return {};
}

std::string lower_trimmed(const char* s) { return s ? text::to_lower(text::trim(s)) : std::string(); }

GAppInfo* find_desktop_entry(const Gio& g, const std::string& app) {
  const std::string want = text::to_lower(app);
  if (GDesktopAppInfo* by_id = g.g_desktop_app_info_new((app + ".desktop").c_str()))
    return reinterpret_cast<GAppInfo*>(by_id);
  GList* all = g.g_app_info_get_all();
  GAppInfo* found = nullptr;
  for (GList* l = all; l && !found; l = l->next) {
    auto* info = static_cast<GAppInfo*>(l->data);
    const std::string id = lower_trimmed(g.g_app_info_get_id(info));
    if (lower_trimmed(g.g_app_info_get_name(info)) == want ||
        lower_trimmed(g.g_app_info_get_display_name(info)) == want || id == want + ".desktop") {
      found = static_cast<GAppInfo*>(g_object_ref(info));
    }
  }
  g_list_free_full(all, g_object_unref);
  return found;
}

}  // namespace

Result<void> start_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("no program given");
  auto program = find_executable(argv[0]);
  if (!program) return fail("no program named '" + argv[0] + "' was found");
  // An exit at once with 127 is a failed start; a running program is left alone.
  auto started = spawn_detached(argv, std::chrono::milliseconds(0));
  if (!started) return fail(started.error());
  if (!started->running && started->exit_code == 127) return fail("'" + argv[0] + "' could not be started");
  return {};
}

Result<void> open_with_default(const std::string& target) {
  const Gio* g = gio();
  if (!g) return xdg_open(target);
  // A link goes to its scheme's handler exactly as written (no re-encoding of its characters).
  if (const size_t colon = target.find("://"); colon != std::string::npos && colon > 0) {
    const std::string scheme = text::to_lower(target.substr(0, colon));
    GAppInfo* info = g->g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!info) return xdg_open(target);
    auto launched = launch_app_info(*g, info, target);
    g_object_unref(info);
    return launched;
  }
  GFile* file = g->g_file_new_for_commandline_arg(target.c_str());
  gchar* uri_c = g->g_file_get_uri(file);
  const std::string uri = uri_c ? uri_c : target;
  g_free(uri_c);
  GErrorGuard err;
  GAppInfo* info = g->g_file_query_default_handler(file, nullptr, &err.error);
  g_object_unref(file);
  if (!info) return xdg_open(target);
  auto launched = launch_app_info(*g, info, uri);
  g_object_unref(info);
  return launched;
}

Result<void> launch_application(const std::string& app) {
  const Gio* g = gio();
  if (GAppInfo* info = g ? find_desktop_entry(*g, app) : nullptr) {
    auto launched = launch_app_info(*g, info, "");
    g_object_unref(info);
    return launched;
  }
  // The whole text names the program: it is not split into a program and its arguments.
  if (find_executable(app)) return start_program({app});
  std::error_code ec;
  if (std::filesystem::exists(app, ec) || text::contains(app, "://")) return open_with_default(app);
  return fail("no application, program or file named '" + app + "' was found");
}

}  // namespace kelvarin::desktop
