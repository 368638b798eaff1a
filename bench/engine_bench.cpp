// The engine's own time for one direct-chat request: staging, agents, history, the run row and
// its four trace events, model choice and the chat call against a fake model server that answers
// at once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "db/sqlite.h"
#include "engine/engine_handle.h"
#include "state/startup.h"
#include "support/log.h"
#include "engine/system/process_request.h"
#include "fake_model_server/fake_model_server.h"
#include "engine/utils/tool_runtime.h"

namespace {

// Start-up and requests log their progress; a bench keeps the terminal for its table.
kelvarin::log::Sink silence_log() {
  return kelvarin::log::set_sink([](kelvarin::log::Level, std::string_view) {});
}

void BM_DirectChatRequest(benchmark::State& state) {
  char tmpl[] = "/tmp/kelvarin_bench_XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  kelvarin::testing::FakeModelServer server;
  server.start();
  setenv("OLLAMA_HOST", server.url().c_str(), 1);

  auto sink = silence_log();
  auto db = kelvarin::init_db();
  if (!db) {
    kelvarin::log::set_sink(std::move(sink));
    state.SkipWithError(db.error().to_string().c_str());
    return;
  }
  kelvarin::EngineHandle engine{kelvarin::llm::ModelClient(), *db};
  int64_t conversation = kelvarin::next_id(engine.db);
  // The seeded chat supervisor's keywords catch a greeting; without them it goes to direct chat.
  (void)engine.db.pool->with(
      [&](kelvarin::db::Connection& c) { return c.execute("UPDATE supervisors SET fast_path_keywords = ''"); });
  (void)engine.db.pool->with([&](kelvarin::db::Connection& c) {
    return c.execute("INSERT INTO conversations (id, title) VALUES (?, 'Bench')", {conversation});
  });
  server.add_rule(kelvarin::Json{{"path", "/api/chat"}, {"content", "Hello to you!"}});

  if (kelvarin::process_request(engine, conversation, "hello").reply == "Hello to you!") {
    for (auto _ : state) benchmark::DoNotOptimize(kelvarin::process_request(engine, conversation, "hello").reply);
    state.SetItemsProcessed(state.iterations());
  } else {
    state.SkipWithError("the request did not take the direct-chat road");
  }
  kelvarin::log::set_sink(std::move(sink));

  server.stop();
  std::filesystem::current_path(previous);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_DirectChatRequest)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Staging the tool runtime as a request does it, once the files are in place: what each request
// pays to make sure the scripts on disk are the ones in the database.
void BM_StageToolRuntime(benchmark::State& state) {
  char tmpl[] = "/tmp/kelvarin_bench_XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  setenv("OLLAMA_HOST", "http://127.0.0.1:9", 1);
  auto sink = silence_log();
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
  kelvarin::log::set_sink(std::move(sink));
  std::filesystem::current_path(previous);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_StageToolRuntime)->Unit(benchmark::kMicrosecond);

}  // namespace
