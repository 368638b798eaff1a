#pragma once
// The scaffolding of the API operation tests: the program started over a database, its job pool,
// and `call(op, args)` through the real route table and its guard.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>

#include "db/open_db.h"
#include "fake_model_server/fake_model_server.h"
#include "server/api_routes.h"
#include "support_lib/temp_dir.h"

namespace kelvarin::testing {

//! Start-up, jobs and `call` on top of `Base`, the fixture that prepares the database.
template <class Base>
class ApiTestOn : public Base {
 protected:
  explicit ApiTestOn(size_t job_threads = 1) : jobs_(std::in_place, job_threads) {}

  //! Starts the program on what `init` opens; the test fails (fatally) when start-up does.
  void start_program(server::StartupController::InitFn init) {
    startup_.emplace(std::move(init));
    ASSERT_TRUE(startup_->wait_settled().ready);
    ctx_.emplace(server::ApiContext{*startup_, *jobs_, nullptr});
  }
  //! The jobs end before the state they reach goes.
  void stop_program() {
    ctx_.reset();
    jobs_.reset();
    startup_.reset();
  }

  const DbHandle& db() { return *startup_->state()->db; }
  //! One operation with the fixture's job pool: the HTTP status and the JSON body.
  std::pair<int, Json> call(std::string_view op, const Json& args = Json::object()) {
    return server::dispatch_api(*ctx_, op, args.dump());
  }
  //! One operation whose jobs run on `jobs`, a pool the test owns.
  std::pair<int, Json> call(server::JobPool& jobs, std::string_view op, const Json& args) {
    server::ApiContext ctx{*startup_, jobs, nullptr};
    return server::dispatch_api(ctx, op, args.dump());
  }

  std::optional<server::JobPool> jobs_;
  std::optional<server::StartupController> startup_;
  std::optional<server::ApiContext> ctx_;
};

//! The program as a user starts it: the migrated database file in a private working folder, the
//! runtime folder inside it, and OLLAMA_HOST naming a fake model server.
class ApiTest : public ApiTestOn<::testing::Test> {
 protected:
  using ApiTestOn::ApiTestOn;

  void SetUp() override {
    ASSERT_TRUE(model_.start());
    before_start();
    host_.emplace("OLLAMA_HOST", model_.url());  // read when start-up builds the model client
    start_program([] { return open_db(); });
  }
  void TearDown() override {
    stop_program();
    model_.stop();
  }
  //! For what the model server must answer from the start.
  virtual void before_start() {}

  TempWorkDir dir_;
  FakeModelServer model_;
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().string()};
  std::optional<ScopedEnv> host_;
};

}  // namespace kelvarin::testing
