// The first phase of a run: the plain query, the counts it prints, and the run context made of the
// recent conversation and the selected artifacts and work items.
#include <gtest/gtest.h>

#include "engine/orchestrator/orchestrator.h"
#include "engine/run_fixture.h"
#include "engine/tests_support.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
using namespace kelvarin::testing;

namespace {
// Runs prepare_request_context on a RunState built from raw request text and recent context, then
// compares the strings it leaves in the run and the exact log output. Each marker constant has a
// matching block constant that shows how its reference must be rendered, so a case and its
// expectation are put together from the same pieces. The cases run once per log level, each time
// on a fresh RunState, because the level changes nothing but the first log line.
const std::string kArtifact = R"([[ARTIFACT_REF:{"id":5,"label":"Chart","kind":"image"}]])";
const std::string kWorkItem =
    R"([[WORK_ITEM_REF:{"id":7,"title":"T","status":"queued","surface_kind":"summary","prompt":"P"}]])";
const std::string kArtifactBlock = "SELECTED ARTIFACTS:\n- Artifact #5 | label=Chart | kind=image";
const std::string kWorkItemBlock =
    "ACTIVE WORK ITEMS:\n- WorkItem #7 | title=T | status=queued | surface=summary | prompt=P";
}  // namespace

class RequestContext : public EngineTest {};

TEST_F(RequestContext, RunContextJoinsRecentAndSelectedContext) {
  const struct {
    const char* name;
    std::string request, recent;
    std::string query, selected, run_context;
    // Expected counts in the log. A marker whose JSON can't be read counts as nothing, hence 0 in
    // the broken case.
    size_t artifacts, work_items;
  } cases[] = {
      {"no references: the recent context stands untrimmed", "  plain question \n", "  recent \n", "plain question", "",
       "  recent \n", 0, 0},
      {"references without recent context", "ARTIFACT_CONTEXT:\n" + kArtifact + "\nlook at this", " \n ",
       "look at this", kArtifactBlock, kArtifactBlock, 1, 0},
      {"both kinds under a trimmed recent context", kWorkItem + "\n" + kArtifact + "\ndo it", "\n recent \n", "do it",
       kArtifactBlock + "\n\n" + kWorkItemBlock, "recent\n\n" + kArtifactBlock + "\n\n" + kWorkItemBlock, 1, 1},
      {"a broken reference line is dropped", "[[ARTIFACT_REF:{broken]]\nq", "", "q", "", "", 0, 0},
      {"only marker lines", "WORK_ITEM_CONTEXT:\n" + kWorkItem, "", "", kWorkItemBlock, kWorkItemBlock, 0, 1},
  };
  // The request's own text reaches the log only at the debug level.
  for (const bool debug : {false, true}) {
    for (const auto& c : cases) {
      RunInputs inputs;
      inputs.request_text = c.request;
      inputs.recent_context = c.recent;
      RunState run(engine(), std::move(inputs), {});
      // Capturing starts after the RunState is built, so the exact comparison covers just what the
      // prepare call logs.
      kelvarin::testing::LogCapture logged(debug ? log::Level::kDebug : log::Level::kInfo);
      prepare_request_context(run);
      const std::string out = logged.text();
      EXPECT_EQ(run.query, c.query) << c.name;
      EXPECT_EQ(run.selected_context, c.selected) << c.name;
      EXPECT_EQ(run.run_context, c.run_context) << c.name;
      // The first length is that of the raw request in bytes, before trimming: the first case logs
      // 18 although its query has 14. The last length is that of the joined context, 10 there.
      const std::string expected_out =
          "🔍 ORCHESTRATOR: Received query [len=" + std::to_string(c.request.size()) + "]" +
          (debug ? ": '" + c.request + "'" : "") + "\n🔍 ORCHESTRATOR: Extracted " + std::to_string(c.artifacts) +
          " artifacts, " + std::to_string(c.work_items) +
          " work items\n🔍 ORCHESTRATOR: Enriched memory context [len=" + std::to_string(c.run_context.size()) + "]\n";
      EXPECT_EQ(out, expected_out) << c.name << (debug ? " (debug)" : "");
    }
  }
}
