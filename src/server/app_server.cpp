#include "server/app_server.h"

#include <thread>

#include "server/access.h"
#include "support/quitting.h"

namespace kelvarin::server {

namespace {
// Jobs wait on the model server and on child processes far more than they compute: a small
// machine still runs sends in several conversations, a work item and a workflow at once instead
// of queueing one behind two slow ones.
constexpr unsigned kLeastJobWorkers = 8;
}  // namespace

AppServer::AppServer(StartupController::InitFn init, std::string host_name)
    : token_(make_access_token()),
      startup_(std::move(init)),
      jobs_(std::max(kLeastJobWorkers, std::thread::hardware_concurrency())),
      ctx_{startup_, jobs_, nullptr},
      http_(ctx_, token_, std::move(host_name)) {}

AppServer::~AppServer() {
  // Before the job pool stops its jobs: their runs then read as ended by the program, not cancelled.
  set_program_quitting(true);
  http_.stop();
}

Result<std::unique_ptr<AppServer>> AppServer::start(StartupController::InitFn init, bool for_browser) {
  std::unique_ptr<AppServer> app(new AppServer(std::move(init), for_browser ? make_launch_host() : "127.0.0.1"));
  if (auto started = app->http_.start(); !started)
    return fail(started.error().with_context("cannot start the local server"));
  return app;
}

}  // namespace kelvarin::server
