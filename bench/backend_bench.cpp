// The reads the pages poll every few seconds, on databases of three sizes: 10,000, 100,000 and
// 1,000,000 messages, with as many trace events (100 messages and 10 runs of 10 events a
// conversation, so 100, 1,000 and 10,000 conversations). The figure to watch is the time of one
// read, which must not grow with the database. The databases live in one temporary folder that
// is removed when the run ends.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "backend/artifacts.h"
#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/work_items.h"
#include "backend/workflows.h"
#include "server/api_context.h"
#include "server/api_routes.h"
#include "server/job_pool.h"
#include "server/startup_controller.h"
#include "state/startup.h"
#include "support/log.h"
#include "support/json.h"
#include "support_lib/polled_data.h"

namespace {

using namespace kelvarin;
namespace fs = std::filesystem;

// Start-up and requests log their progress; a bench keeps the terminal for its table.
kelvarin::log::Sink silence_log() {
  return kelvarin::log::set_sink([](kelvarin::log::Level, std::string_view) {});
}

struct Fixture {
  DbHandle db;
  testing::PolledDataIds ids;
};

class Databases {
 public:
  Databases() {
    char tmpl[] = "/tmp/kelvarin_bench_XXXXXX";
    if (!mkdtemp(tmpl)) std::exit(1);
    root_ = tmpl;
    previous_ = fs::current_path();
    setenv("OLLAMA_HOST", "http://127.0.0.1:9", 1);
  }
  ~Databases() {
    fixtures_.clear();
    std::error_code ec;
    fs::current_path(previous_, ec);
    fs::remove_all(root_, ec);
  }

  Fixture& of_size(int64_t messages) {
    auto it = fixtures_.find(messages);
    if (it != fixtures_.end()) return *it->second;
    // Each size has its own folder (init_db works in the current directory); the next size's
    // database does not disturb this one's.
    const fs::path dir = root_ / std::to_string(messages);
    fs::create_directories(dir);
    fs::current_path(dir);
    auto sink = silence_log();
    auto db = init_db();
    kelvarin::log::set_sink(std::move(sink));
    if (!db) {
      std::cerr << db.error().to_string() << "\n";
      std::exit(1);
    }
    testing::PolledDataShape shape;
    shape.conversations = messages / shape.messages_per_conversation;
    shape.workflows = 100;
    auto ids = testing::fill_polled_data(*db, shape);
    if (!ids) {
      std::cerr << "filling the database: " << ids.error().to_string() << "\n";
      std::exit(1);
    }
    return *fixtures_.emplace(messages, std::make_unique<Fixture>(Fixture{*db, *ids})).first->second;
  }

 private:
  fs::path root_;
  fs::path previous_;
  std::map<int64_t, std::unique_ptr<Fixture>> fixtures_;
};

Databases& databases() {
  static Databases d;
  return d;
}

template <typename F>
void run_read(benchmark::State& state, F read) {
  Fixture& f = databases().of_size(state.range(0));
  for (auto _ : state) {
    auto r = read(f);
    if (!r) {
      state.SkipWithError(r.error().to_string().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_LoadConversationMessages(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return load_conversation_messages(f.db, f.ids.conversation); });
}
void BM_ListExecutionRuns(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_execution_runs(f.db, f.ids.conversation, 10); });
}
void BM_ListExecutionEvents(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_execution_events(f.db, f.ids.run); });
}
void BM_ListArtifacts(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_artifacts(f.db, f.ids.conversation, 12); });
}
void BM_ListRunArtifacts(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_run_artifacts(f.db, f.ids.run); });
}
void BM_ListWorkItems(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_work_items(f.db, f.ids.conversation, 20); });
}
void BM_ListWorkflowRuns(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_workflow_runs(f.db, f.ids.workflow, 20); });
}
void BM_ListWorkflowStepRuns(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_workflow_step_runs(f.db, f.ids.workflow_run); });
}
void BM_ListWorkflowExecutionRuns(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_workflow_execution_runs(f.db, f.ids.workflow_run, 10); });
}
// Every conversation, for the side list: its answer grows with the number of conversations (100,
// 1,000, 10,000 here), so its cost does too; the point is that it costs no sort.
void BM_ListConversations(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_conversations(f.db); });
}

// The same list as the API answers it: the route's dispatch (arguments, handler, the records'
// JSON) and the compact text the server sends, without the HTTP framing.
void BM_ListConversationsApi(benchmark::State& state) {
  Fixture& f = databases().of_size(state.range(0));
  server::StartupController startup([&f]() -> Result<DbHandle> { return f.db; });
  startup.wait_settled();
  server::JobPool jobs(1);
  server::ApiContext ctx{startup, jobs, nullptr};
  size_t bytes = 0;
  for (auto _ : state) {
    auto [status, body] = server::dispatch_api(ctx, "list_conversations", "");
    if (status != 200) {
      state.SkipWithError(body.dump().c_str());
      return;
    }
    const std::string text = to_compact(body);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->ArgName("messages")->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_LoadConversationMessages)->Apply(sizes);
BENCHMARK(BM_ListExecutionRuns)->Apply(sizes);
BENCHMARK(BM_ListExecutionEvents)->Apply(sizes);
BENCHMARK(BM_ListArtifacts)->Apply(sizes);
BENCHMARK(BM_ListRunArtifacts)->Apply(sizes);
BENCHMARK(BM_ListWorkItems)->Apply(sizes);
BENCHMARK(BM_ListWorkflowRuns)->Apply(sizes);
BENCHMARK(BM_ListWorkflowStepRuns)->Apply(sizes);
BENCHMARK(BM_ListWorkflowExecutionRuns)->Apply(sizes);
BENCHMARK(BM_ListConversations)->Apply(sizes);
BENCHMARK(BM_ListConversationsApi)->Apply(sizes);
