#pragma once
// What every API handler may reach: the start-up state (with the shared state once ready) and the
// job pool for long flows.
#include <memory>

#include "server/job_pool.h"
#include "server/startup_controller.h"
#include "state/global_state.h"

namespace kelvarin::server {

struct ApiContext {
  StartupController& startup;
  JobPool& jobs;
  //! Set by the router before a handler whose route needs the database runs; never null there.
  std::shared_ptr<const GlobalState> state;
};

}  // namespace kelvarin::server
