// The engine's own time for one direct-chat request: staging, agents, history, the run row and
// its four trace events, model choice and the chat call against a fake model server that answers
// at once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <streambuf>

#include "db/init_db.h"
#include "engine/system/process_request.h"
#include "fake_model_server/fake_model_server.h"
#include "state/engine_handle.h"

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void BM_DirectChatRequest(benchmark::State& state) {
  char tmpl[] = "/tmp/kelvarin_bench_XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  kelvarin::testing::FakeModelServer server;
  server.start();
  setenv("OLLAMA_HOST", server.url().c_str(), 1);

  NullBuffer null;
  auto* out = std::cout.rdbuf(&null);
  auto db = kelvarin::init_db();
  if (!db) {
    std::cout.rdbuf(out);
    state.SkipWithError(db.error().to_string().c_str());
    return;
  }
  kelvarin::EngineHandle engine{kelvarin::llm::ModelClient(), *db};
  int64_t conversation = kelvarin::next_id(engine.db);
  (void)engine.db.pool->with([&](kelvarin::db::Connection& c) {
    return c.execute("INSERT INTO conversations (id, title) VALUES (?, 'Bench')", {conversation});
  });

  for (auto _ : state) benchmark::DoNotOptimize(kelvarin::process_request(engine, conversation, "hello"));
  std::cout.rdbuf(out);
  state.SetItemsProcessed(state.iterations());

  server.stop();
  std::filesystem::current_path(previous);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_DirectChatRequest)->Unit(benchmark::kMillisecond);

}  // namespace
