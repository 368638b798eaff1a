// Work item runtime metadata: every field optional, both forms, exact errors, the stored form.
#include "records/work_item_metadata.h"

#include <gtest/gtest.h>

#include "records/read_case.h"

namespace kelvarin {
namespace {

TEST(WorkItemRuntimeMetadataRead, Reading) {
  WorkItemRuntimeMetadata full;
  full.latest_run_id = 7424389327368704001;
  full.latest_run_status = "completed";
  full.latest_artifact_ids = std::vector<int64_t>{12, 11};
  full.latest_response_excerpt = "Done.";
  full.last_executed_at = "2026-03-27 10:00:01.5";
  WorkItemRuntimeMetadata empty_ids;
  empty_ids.latest_artifact_ids = std::vector<int64_t>{};
  WorkItemRuntimeMetadata max_id;
  max_id.latest_run_id = INT64_MAX;
  WorkItemRuntimeMetadata odd_time;
  odd_time.last_executed_at = "yesterday-ish";
  struct Case {
    std::string text;
    WorkItemRuntimeMetadata expected;
    std::string error;  // empty when the read succeeds
  } cases[] = {
      {"{}", {}, ""},
      {R"({"unknown":1,"other":{"a":[null]}})", {}, ""},
      {R"({"latest_run_id":7424389327368704001,"latest_run_status":"completed","latest_artifact_ids":[12,11],)"
       R"("latest_response_excerpt":"Done.","last_executed_at":"2026-03-27 10:00:01.5"})",
       full, ""},
      {R"({"last_executed_at":"2026-03-27 10:00:01.5","latest_response_excerpt":"Done.","latest_artifact_ids":[12,11],)"
       R"("latest_run_status":"completed","latest_run_id":7424389327368704001})",
       full, ""},
      {R"({"latest_run_id":null})", {}, ""},
      {R"({"latest_artifact_ids":[]})", empty_ids, ""},
      {R"({"latest_run_id":9223372036854775807})", max_id, ""},
      {R"({"last_executed_at":"yesterday-ish"})", odd_time, ""},
      {"[null,null,null,null,null]", {}, ""},
      {R"([7424389327368704001,"completed",[12,11],"Done.","2026-03-27 10:00:01.5"])", full, ""},
      {R"({"latest_run_id":"5"})", {}, "invalid type: string \"5\", expected i64 at line 1 column 20"},
      {R"({"latest_run_id":1.5})", {}, "invalid type: floating point `1.5`, expected i64 at line 1 column 20"},
      {R"({"latest_run_id":9223372036854775808})",
       {},
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 36"},
      {R"({"latest_artifact_ids":[1,null]})", {}, "invalid type: null, expected i64 at line 1 column 30"},
      {R"({"latest_run_status":null,"latest_run_status":"x"})",
       {},
       "duplicate field `latest_run_status` at line 1 column 45"},
      {"[null,null,null,null]",
       {},
       "invalid length 4, expected struct WorkItemRuntimeMetadata with 5 elements at line 1 column 21"},
      {"[null,null,null,null,null,null]", {}, "trailing characters at line 1 column 26"},
      {R"("text")", {}, "invalid type: string \"text\", expected struct WorkItemRuntimeMetadata at line 1 column 6"},
      {"12", {}, "invalid type: integer `12`, expected struct WorkItemRuntimeMetadata at line 1 column 2"},
      {"{} x", {}, "trailing characters at line 1 column 4"},
  };
  for (const Case& c : cases) {
    testing::expect_read(read_work_item_runtime_metadata(c.text), c.text, c.error.empty() ? &c.expected : nullptr,
                         c.error);
  }
}

TEST(WorkItemRuntimeMetadataWrite, AllKeysInOrderAndRoundTrips) {
  WorkItemRuntimeMetadata m;
  m.latest_run_id = 42;
  m.latest_run_status = "completed";
  m.latest_artifact_ids = std::vector<int64_t>{3, 2};
  m.latest_response_excerpt = "Привет \"мир\"\n";
  m.last_executed_at = "2026-03-27 10:00:01";
  EXPECT_EQ(write_work_item_runtime_metadata(m),
            R"({"latest_run_id":42,"latest_run_status":"completed","latest_artifact_ids":[3,2],)"
            R"("latest_response_excerpt":"Привет \"мир\"\n","last_executed_at":"2026-03-27 10:00:01"})");
  EXPECT_EQ(write_work_item_runtime_metadata({}),
            R"({"latest_run_id":null,"latest_run_status":null,"latest_artifact_ids":null,)"
            R"("latest_response_excerpt":null,"last_executed_at":null})");
  for (const auto& record : {m, WorkItemRuntimeMetadata{}}) {
    auto back = read_work_item_runtime_metadata(write_work_item_runtime_metadata(record));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, record);
  }
}

}  // namespace
}  // namespace kelvarin
