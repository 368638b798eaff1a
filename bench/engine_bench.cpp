// The engine's own time for one direct-chat request: staging, agents, history, the run row and
// its four trace events, model choice and the chat call against a fake model server that answers
// at once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "backend/execution.h"
#include "db/sqlite.h"
#include "engine/engine_handle.h"
#include "state/startup.h"
#include "support/log.h"
#include "engine/system/process_request.h"
#include "fake_model_server/fake_model_server.h"
#include "engine/utils/tool_runtime.h"
#include "support_lib/temp_dir.h"

namespace {

// Start-up and requests log their progress; a bench keeps the terminal for its table.
kelvarin::log::Sink silence_log() {
  return kelvarin::log::set_sink([](kelvarin::log::Level, std::string_view) {});
}

// A bench's own folder as the working directory and runtime folder, with the log kept quiet and
// the model server at `model_url`; all put back when the scope ends.
class BenchScope {
 public:
  explicit BenchScope(const std::string& model_url)
      : runtime_("XDG_RUNTIME_DIR", folder_.path().string()), model_("OLLAMA_HOST", model_url), sink_(silence_log()) {}
  ~BenchScope() { kelvarin::log::set_sink(std::move(sink_)); }
  BenchScope(const BenchScope&) = delete;
  BenchScope& operator=(const BenchScope&) = delete;

 private:
  kelvarin::testing::TempWorkDir folder_;
  kelvarin::testing::ScopedEnv runtime_;
  kelvarin::testing::ScopedEnv model_;
  kelvarin::log::Sink sink_;
};

// An engine on a fresh database in its own BenchScope, against a fake model server that answers
// by the bench's rules. `engine` is empty when start-up failed; the bench is skipped with its error.
struct ChatBench {
  explicit ChatBench(benchmark::State& state) {
    server.start();
    scope.emplace(server.url());
    auto db = kelvarin::init_db();
    if (db)
      engine.emplace(kelvarin::EngineHandle{kelvarin::llm::ModelClient(), *db});
    else
      state.SkipWithError(db.error().to_string().c_str());
  }
  void exec(const std::string& sql, const std::vector<kelvarin::db::Value>& params = {}) {
    (void)engine->db.pool->with([&](kelvarin::db::Connection& c) { return c.execute(sql, params); });
  }

  kelvarin::testing::FakeModelServer server;
  std::optional<BenchScope> scope;
  std::optional<kelvarin::EngineHandle> engine;
};

void BM_DirectChatRequest(benchmark::State& state) {
  ChatBench bench(state);
  if (!bench.engine) return;
  auto& engine = *bench.engine;
  int64_t conversation = kelvarin::next_id(engine.db);
  // The seeded chat supervisor's keywords catch a greeting; without them it goes to direct chat.
  bench.exec("UPDATE supervisors SET fast_path_keywords = ''");
  bench.exec("INSERT INTO conversations (id, title) VALUES (?, 'Bench')", {conversation});
  bench.server.add_rule(kelvarin::Json{{"path", "/api/chat"}, {"content", "Hello to you!"}});

  if (kelvarin::process_request(engine, conversation, "hello").reply == "Hello to you!") {
    for (auto _ : state) benchmark::DoNotOptimize(kelvarin::process_request(engine, conversation, "hello").reply);
    state.SetItemsProcessed(state.iterations());
  } else {
    state.SkipWithError("the request did not take the direct-chat road");
  }
}
BENCHMARK(BM_DirectChatRequest)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Staging the tool runtime as a request does it, once the files are in place: what each request
// pays to make sure the scripts on disk are the ones in the database.
void BM_StageToolRuntime(benchmark::State& state) {
  BenchScope scope("http://127.0.0.1:9");
  auto db = kelvarin::init_db();
  if (db) {
    // Files written this very second are read back until their time is settled; real runs stage
    // files that have sat for longer.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    (void)kelvarin::stage_tool_runtime(*db);
    for (auto _ : state) benchmark::DoNotOptimize(kelvarin::stage_tool_runtime(*db));
  } else {
    state.SkipWithError(db.error().to_string().c_str());
  }
}
BENCHMARK(BM_StageToolRuntime)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// A reply of `keys` extra keys (1 MiB at 100k) on a finished supervisor result: what a model that
// rambles in JSON costs one chat run, on direct chat and on a supervisor's road, against the same
// run with the bare result as floor.
std::string many_key_reply(int keys) {
  std::string text = R"({"status":"completed","summary":"Done.","evidence":[],"artifacts":[])";
  for (int i = 0; i < keys; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i % 10);
  return text + "}";
}

void BM_ManyKeyReply(benchmark::State& state) {
  const bool supervisor_road = state.range(0) == 1;
  const int keys = static_cast<int>(state.range(1));
  ChatBench bench(state);
  if (!bench.engine) return;
  auto& engine = *bench.engine;
  auto& server = bench.server;
  const std::string reply = many_key_reply(keys);
  std::string request = "hello";
  if (supervisor_road) {
    // One supervisor, found by its keyword, whose model answers with the result at once.
    for (const char* table :
         {"agent_planners", "supervisor_agents", "agent_tools", "supervisors", "planners", "agents", "tools"})
      bench.exec(std::string("DELETE FROM ") + table);
    bench.exec(
        "INSERT INTO supervisors (id, name, domain, fast_path_keywords, instructions) "
        "VALUES (?, 'office supervisor', 'office', 'benchjob', 'BENCH SUPERVISOR RULES')",
        {kelvarin::next_id(engine.db)});
    server.add_rule(kelvarin::Json{{"path", "/api/chat"}, {"contains", "BENCH SUPERVISOR RULES"}, {"content", reply}});
    request = "benchjob now";
  } else {
    bench.exec("UPDATE supervisors SET fast_path_keywords = ''");
    server.add_rule(kelvarin::Json{{"path", "/api/chat"}, {"content", reply}});
  }
  // A conversation of its own each time: a history of earlier megabyte replies would be sent too.
  const auto fresh_conversation = [&] {
    const int64_t id = kelvarin::next_id(engine.db);
    bench.exec("INSERT INTO conversations (id, title) VALUES (?, 'Bench')", {id});
    return id;
  };
  // The road is checked once: the run must end "completed", as the reply says.
  const auto first = kelvarin::process_request(engine, fresh_conversation(), request);
  auto made = first.run_id ? kelvarin::get_execution_run(engine.db, *first.run_id)
                           : kelvarin::Result<std::optional<kelvarin::ExecutionRun>>(std::nullopt);
  if (made && *made && (*made)->status == "completed") {
    for (auto _ : state) {
      state.PauseTiming();
      const int64_t conversation = fresh_conversation();
      state.ResumeTiming();
      benchmark::DoNotOptimize(kelvarin::process_request(engine, conversation, request).reply);
    }
    state.SetLabel(std::string(supervisor_road ? "supervisor" : "direct chat") + ", reply of " +
                   std::to_string(reply.size()) + " bytes");
  } else {
    state.SkipWithError(made && *made ? ("the run ended " + (*made)->status).c_str() : "the run was not recorded");
  }
}

BENCHMARK(BM_ManyKeyReply)
    ->ArgsProduct({{0, 1}, {0, 100000, 300000}})
    ->ArgNames({"supervisor", "keys"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
