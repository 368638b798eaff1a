#pragma once
// Everything the window face runs besides the window: database start-up, the job pool and the
// HTTP server with this launch's token.
#include <memory>
#include <string>

#include "server/api_context.h"
#include "server/http_server.h"
#include "server/job_pool.h"
#include "server/startup_controller.h"

namespace kelvarin::server {

class AppServer {
 public:
  //! Starts database start-up (`init`) and the server. A browser face (`for_browser`) gets a host
  //! name of this launch under localhost, so its cookie reaches no other local service.
  static Result<std::unique_ptr<AppServer>> start(StartupController::InitFn init, bool for_browser = false);
  ~AppServer();

  HttpServer& http() { return http_; }
  StartupController& startup() { return startup_; }
  JobPool& jobs() { return jobs_; }
  const std::string& token() const { return token_; }

 private:
  AppServer(StartupController::InitFn init, std::string host_name);

  std::string token_;
  StartupController startup_;
  JobPool jobs_;
  ApiContext ctx_;
  HttpServer http_;
};

}  // namespace kelvarin::server
