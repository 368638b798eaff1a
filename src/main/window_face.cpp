#include "main/window_face.h"

#include <sys/resource.h>

#include <csignal>
#include <future>

#include "backend/desktop_acting.h"
#include "backend/interrupted_runs.h"
#include "backend/page_presence.h"
#include "state/startup.h"
#include "main/window.h"
#include "platform/own_window_registry.h"
#include "platform/process_runner.h"
#include "platform/sandbox_trial.h"
#include "server/app_server.h"
#include "support/console.h"
#include "support/log.h"

namespace kelvarin {

namespace {

// Serve-only mode ends on SIGINT or SIGTERM.
int wait_for_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int signal = 0;
  sigwait(&set, &signal);
  return 0;
}

// Every connection is a descriptor; the default soft limit of 1024 runs out long before the server's
// own limits on connections do.
void raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int run_window_face(const std::vector<std::string>& args, bool open_window) {
  decltype(&kelvarin_window_available) window_available = nullptr;
  decltype(&kelvarin_run_window) run_window = nullptr;
  std::future<std::optional<std::string>> no_sandbox;
  if (open_window) {
    // The sandbox trial runs beside the loading of GTK and WebKit, off the path to the first page.
    no_sandbox = std::async(std::launch::async, [bwrap = find_executable("bwrap")] {
      return web_sandbox_unavailable(bwrap, std::chrono::seconds(5));
    });
    auto available = module_symbol(kWindowModule, "kelvarin_window_available");
    auto run = module_symbol(kWindowModule, "kelvarin_run_window");
    if (!available || !run) {
      log::error("Error: cannot open the window: {}", (available ? run : available).error().to_string());
      return 1;
    }
    window_available = reinterpret_cast<decltype(window_available)>(*available);
    run_window = reinterpret_cast<decltype(run_window)>(*run);
    // The window's X id joins the windows desktop actions never touch.
    if (auto on_shown = module_symbol(kWindowModule, "kelvarin_window_on_shown"))
      reinterpret_cast<decltype(&kelvarin_window_on_shown)> (*on_shown)([](unsigned long xid) {
        register_own_window(xid);
        record_own_window(xid);
      });
    // The agent's keys never type into our own window, should the focus reach it while they go out.
    if (auto on_key = module_symbol(kWindowModule, "kelvarin_window_on_key"))
      reinterpret_cast<decltype(&kelvarin_window_on_key)> (*on_key)([] { return desktop_acting(); });
  }
  if (!open_window) {
    // Block the signals before any thread starts, so that only sigwait receives them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  } else if (!window_available()) {
    log::error("Error: cannot open the window: no display is available (run with --serve to use a browser)");
    return 1;
  }

  raise_open_file_limit();
  auto app = server::AppServer::start(
      []() -> Result<DbHandle> {
        auto db = init_db();
        if (!db) return db;
        // Runs an earlier process left "running" stopped with it; this one will never finish them.
        if (auto ended = fail_interrupted_runs(*db); !ended)
          log::warn("⚠️  {}", ended.error().to_string());
        else if (ended->execution_runs + ended->workflow_runs + ended->workflow_step_runs + ended->work_items > 0)
          log::info(
              "🧹 Ended {} execution runs, {} workflow runs and {} work items that an earlier process left running.",
              ended->execution_runs, ended->workflow_runs, ended->work_items);
        return db;
      },
      /*for_browser=*/!open_window);
  if (!app) {
    log::error("Error: {}", app.error().to_string());
    return 1;
  }
  server::AppServer& server = **app;
  if (open_window) server.http().set_opener_isolation(false);
  // The pages this launch serves are known on screen by this address as well (developer tools).
  set_served_origin(server.http().origin());

  if (!open_window) {
    // The address with the token goes to our own standard output only: the user who started us.
    console::line("🌐 Kelvarin is serving on " + server.http().origin() + "/");
    console::line("🔑 Open " + server.http().entry_url());
    const int status = wait_for_signal();
    end_running_children();
    return status;
  }
  auto sandbox = no_sandbox.get();
  const int status = run_window(server.http().entry_url().c_str(), server.http().origin().c_str(),
                                sandbox ? sandbox->c_str() : nullptr);
  end_running_children();
  return status;
}

}  // namespace kelvarin
