// The reads the Conversations page repeats every two seconds, on a database with 10,000
// messages and 100,000 trace events. The figure to watch is the time of one read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "backend/artifacts.h"
#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/work_items.h"
#include "state/startup.h"

namespace {

using namespace kelvarin;

constexpr int kConversations = 100;
constexpr int kMessagesPerConversation = 100;  // 10,000 messages
constexpr int kRunsPerConversation = 10;
constexpr int kEventsPerRun = 100;  // 100,000 events
constexpr int kArtifactsPerRun = 5;
constexpr int kWorkItemsPerConversation = 20;

struct Fixture {
  DbHandle db;
  int64_t conversation = 0;  // one in the middle of the table
  int64_t run = 0;           // its latest run
};

void must(const Result<void>& r, const char* what) {
  if (!r) {
    std::cerr << what << ": " << r.error().to_string() << "\n";
    std::exit(1);
  }
}

Fixture& fixture() {
  static Fixture* f = [] {
    char tmpl[] = "/tmp/kelvarin_bench_XXXXXX";
    if (!mkdtemp(tmpl)) std::exit(1);
    std::filesystem::current_path(tmpl);
    setenv("OLLAMA_HOST", "http://127.0.0.1:9", 1);
    auto db = init_db();
    if (!db) {
      std::cerr << db.error().to_string() << "\n";
      std::exit(1);
    }
    auto* out = new Fixture{*db};
    int64_t id = 1;
    must(db->pool->with([&](db::Connection& c) {
      return c.transaction([&]() -> Result<void> {
        for (int conv = 0; conv < kConversations; ++conv) {
          const int64_t conv_id = id++;
          if (auto r = c.execute("INSERT INTO conversations (id, title) VALUES (?, ?)", {conv_id, std::string("c")}); !r)
            return fail(r.error());
          for (int m = 0; m < kMessagesPerConversation; ++m) {
            if (auto r = c.execute("INSERT INTO messages (id, conversation_id, role, content) VALUES (?, ?, ?, ?)",
                                   {id++, conv_id, std::string(m % 2 ? "assistant" : "user"),
                                    std::string(400, 'x')});
                !r)
              return fail(r.error());
          }
          int64_t run_id = 0;
          for (int r = 0; r < kRunsPerConversation; ++r) {
            run_id = id++;
            if (auto x = c.execute(
                    "INSERT INTO execution_runs (id, conversation_id, user_query, status, final_response) VALUES "
                    "(?, ?, 'q', 'completed', 'reply')",
                    {run_id, conv_id});
                !x)
              return fail(x.error());
            for (int e = 0; e < kEventsPerRun; ++e) {
              if (auto x = c.execute(
                      "INSERT INTO execution_events (id, run_id, sequence, event_type, status, message, details) "
                      "VALUES (?, ?, ?, 'step', 'completed', 'message', '{\"k\":1}')",
                      {id++, run_id, int64_t{e}});
                  !x)
                return fail(x.error());
            }
            for (int a = 0; a < kArtifactsPerRun; ++a) {
              if (auto x = c.execute(
                      "INSERT INTO artifacts (id, conversation_id, execution_run_id, kind, label, content) VALUES "
                      "(?, ?, ?, 'note', 'label', 'content')",
                      {id++, conv_id, run_id});
                  !x)
                return fail(x.error());
            }
          }
          for (int w = 0; w < kWorkItemsPerConversation; ++w) {
            if (auto x = c.execute("INSERT INTO work_items (id, conversation_id, title, prompt) VALUES (?, ?, 't', 'p')",
                                   {id++, conv_id});
                !x)
              return fail(x.error());
          }
          if (conv == kConversations / 2) {
            out->conversation = conv_id;
            out->run = run_id;
          }
        }
        return {};
      });
    }),
         "filling the database");
    return out;
  }();
  return *f;
}

template <typename F>
void run_read(benchmark::State& state, F read) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto r = read(f);
    if (!r) {
      state.SkipWithError(r.error().to_string().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_LatestExecutionRun(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return latest_execution_run(f.db, f.conversation); });
}
void BM_ListExecutionRuns(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_execution_runs(f.db, f.conversation, 10); });
}
void BM_ListExecutionEvents(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_execution_events(f.db, f.run); });
}
void BM_ListArtifacts(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_artifacts(f.db, f.conversation, 12); });
}
void BM_ListRunArtifacts(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_run_artifacts(f.db, f.run); });
}
void BM_ListWorkItems(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_work_items(f.db, f.conversation, 20); });
}
void BM_LoadConversationMessages(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return load_conversation_messages(f.db, f.conversation); });
}
void BM_ListConversations(benchmark::State& s) {
  run_read(s, [](Fixture& f) { return list_conversations(f.db); });
}

}  // namespace

BENCHMARK(BM_LatestExecutionRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListExecutionRuns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListExecutionEvents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListArtifacts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListRunArtifacts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListWorkItems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadConversationMessages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListConversations)->Unit(benchmark::kMicrosecond);
