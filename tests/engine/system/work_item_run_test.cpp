// The pieces of a work item run that decide what the card shows: the source ids read from the
// row, the stored run time, the excerpt cut on code points and the metadata in its key order.
#include <gtest/gtest.h>

#include "engine/system/work_item_run.h"

using namespace kelvarin;

namespace {

// The list is taken whole or not at all: one element that is no integer drops the valid ones too,
// so [1,"2"] gives no ids rather than just 1. Blanks around the array are allowed, other text
// after it is not, and the ids keep the order of the row.
TEST(WorkItemRun, SourceArtifactIds) {
  struct Case {
    std::optional<std::string> json;
    std::vector<int64_t> ids;
  };
  // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992. It passes only
  // if ids are read as 64-bit integers.
  const Case cases[] = {
      {std::nullopt, {}},
      {"[]", {}},
      {" [3, 1,2] \n", {3, 1, 2}},
      {"[9007199254740993]", {9007199254740993}},
      {"[1,\"2\"]", {}},
      {"[1.5]", {}},
      {"[1] x", {}},
      {"{\"a\":1}", {}},
      {"", {}},
      {"[1,[2]]", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_source_artifact_ids(c.json), c.ids) << c.json.value_or("<none>");
}

// The T becomes a space and a closing Z or +00:00 is dropped, while the digits of a fraction stay
// as stored: .250 keeps its zero and .5 is not padded. The clock time itself is not shifted.
TEST(WorkItemRun, RunTimeAndExcerpt) {
  struct TimeCase {
    const char* stored;
    const char* shown;
  };
  const TimeCase times[] = {
      {"2026-03-01 09:05:07", "2026-03-01 09:05:07"},          {"2026-03-01T09:05:07", "2026-03-01 09:05:07"},
      {"2026-03-01T09:05:07.250Z", "2026-03-01 09:05:07.250"}, {"2026-03-01 09:05:07.5+00:00", "2026-03-01 09:05:07.5"},
      {"2026-03-01 09:05:07Z", "2026-03-01 09:05:07"},
  };
  for (const TimeCase& c : times) EXPECT_EQ(format_run_time(c.stored), c.shown) << c.stored;
}

// The excerpt is the first 220 characters, never a character cut in half.
TEST(WorkItemRun, ExcerptKeepsWholeCharacters) {
  ExecutionRun run;
  run.id = 1;
  run.status = "completed";
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "é";  // two bytes each
  run.final_response = long_text;
  // 300 characters make 600 bytes, and the first 220 of them take 440. A limit counted in bytes
  // would stop after 110 characters.
  EXPECT_EQ(work_item_runtime_metadata(run, {}, "").latest_response_excerpt, long_text.substr(0, 440));
  run.final_response = "short";
  EXPECT_EQ(work_item_runtime_metadata(run, {}, "").latest_response_excerpt, "short");
}

// The JSON is compared as text, so the order of the keys is part of what is checked, and so is the
// order of the artifact ids: {7, 5} is not sorted.
TEST(WorkItemRun, MetadataKeysInOrderAndExcerptSource) {
  ExecutionRun run;
  run.id = 42;
  run.status = "failed";
  run.started_at = "2026-03-01 09:00:00";
  struct Case {
    const char* name;
    std::optional<std::string> final_response;
    std::optional<std::string> finished_at;
    std::vector<int64_t> artifacts;
    const char* json;
  };
  // Two fallbacks are covered: a final response that is missing or blank gives way to the reply,
  // and a run without a finish time shows its start time. The failed status does not keep the
  // final response from being used.
  const Case cases[] = {
      {"final response, finished",
       std::string("Final words"),
       std::string("2026-03-01 09:00:09"),
       {7, 5},
       R"({"latest_run_id":42,"latest_run_status":"failed","latest_artifact_ids":[7,5],)"
       R"("latest_response_excerpt":"Final words","last_executed_at":"2026-03-01 09:00:09"})"},
      {"blank final response takes the reply, unfinished takes the start",
       std::string(" \n "),
       std::nullopt,
       {},
       R"({"latest_run_id":42,"latest_run_status":"failed","latest_artifact_ids":[],)"
       R"("latest_response_excerpt":"the reply","last_executed_at":"2026-03-01 09:00:00"})"},
      {"no final response",
       std::nullopt,
       std::nullopt,
       {},
       R"({"latest_run_id":42,"latest_run_status":"failed","latest_artifact_ids":[],)"
       R"("latest_response_excerpt":"the reply","last_executed_at":"2026-03-01 09:00:00"})"},
  };
  // One run serves all cases, so both optional fields are assigned each time. Otherwise the finish
  // time of the first case would carry over into the unfinished ones.
  for (const Case& c : cases) {
    run.final_response = c.final_response;
    run.finished_at = c.finished_at;
    EXPECT_EQ(write_work_item_runtime_metadata(work_item_runtime_metadata(run, c.artifacts, "the reply")), c.json)
        << c.name;
  }
}

}  // namespace
