#include "server/app_server.h"

#include <thread>

#include "server/access.h"

namespace kelvarin::server {

AppServer::AppServer(StartupController::InitFn init)
    : token_(make_access_token()),
      startup_(std::move(init)),
      jobs_(std::max(2u, std::thread::hardware_concurrency())),
      ctx_{startup_, jobs_, nullptr},
      http_(ctx_, token_) {}

AppServer::~AppServer() { http_.stop(); }

Result<std::unique_ptr<AppServer>> AppServer::start(StartupController::InitFn init) {
  std::unique_ptr<AppServer> app(new AppServer(std::move(init)));
  if (auto started = app->http_.start(); !started) return fail(started.error().with_context("cannot start the local server"));
  return app;
}

}  // namespace kelvarin::server
