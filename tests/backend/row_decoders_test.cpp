// Row decoders: columns by name, storage classes, NULL rules and the two decode errors, read from
// rows of a real SQLite file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "backend/row_decoders.h"
#include "db/sqlite.h"
#include "support_lib/temp_dir.h"

namespace kelvarin {
namespace {

// Feeds hand-written SELECT statements through a real SQLite connection into the row decoders, so
// storage classes and NULLs are the ones SQLite itself produces. The statements name constants and
// need no tables. first() runs a statement and hands back the decoder's result; the tests then
// compare either the error text or the fields of the record.
class RowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = db::Connection::open((dir_ / "rows.db").string());
    ASSERT_TRUE(conn) << conn.error().to_string();
    conn_ = std::move(*conn);
  }
  // Closes the connection while the directory still exists, so the database file is no longer open
  // when the directory goes.
  void TearDown() override { conn_.reset(); }

  // Runs `sql` and decodes its first row with `decode`.
  template <typename T>
  Result<T> first(const std::string& sql, const std::function<Result<T>(const db::Row&)>& decode) {
    // Two layers: the optional tells whether there was a row, the Result inside it whether the row
    // could be decoded.
    std::optional<Result<T>> out;
    auto r = conn_->query(sql, {}, [&](const db::Row& row) {
      out = decode(row);
      // One row is enough, so the callback asks for no more.
      return false;
    });
    // Three failures come back the same way: the statement failed, it gave no row, or the decoder
    // refused the row. Tests that expect an error must therefore compare its text to know which
    // one they got.
    if (!r) return fail(r.error());
    if (!out) return fail("no row");
    return *out;
  }

  // Declared before conn_ and so destroyed after it.
  testing::TempDir dir_{"kelvarin-rows"};
  std::unique_ptr<db::Connection> conn_;
};

// Every decoder with a row that is complete but for one bad column, and the error it must give.
struct RefusedCase {
  const char* what;
  std::string sql;
  // The decoders return different record types; as_check brings them to this one type so that they
  // fit in one table.
  std::function<Result<int>(const db::Row&)> decode;
  const char* error;
};

// Wraps a decoder so that only success or its error remains. The record is thrown away, and the 0
// has no meaning beyond "decoded".
template <typename T>
std::function<Result<int>(const db::Row&)> as_check(Result<T> (*decoder)(const db::Row&)) {
  return [decoder](const db::Row& row) -> Result<int> {
    auto r = decoder(row);
    if (!r) return fail(r.error());
    return 0;
  };
}

// The columns the supervisor statements share. It leaves out id and routing_priority, which each
// statement adds around it, and names hide_evidence and report_style without a value, so the
// statement must supply both from a subquery in its FROM clause. It has no comma at either end.
const char* kSupervisorCols =
    "'n' AS name, NULL AS description, NULL AS instructions, NULL AS model, 'web' AS domain, '1.0.0' AS version, "
    "NULL AS code, 0 AS bypass_synthesizer, NULL AS fast_path_keywords, NULL AS verification_agent_id, "
    "hide_evidence, report_style";

TEST_F(RowsTest, RefusesRowsThatDoNotFit) {
  // The error names the column and the reason, and the order of checks shows in it: in the
  // workflow run row the id is text, the status is NULL and other columns are absent, yet only the
  // id is reported. 2147483648 is one more than the largest 32-bit integer. The CAST in the UTF-8
  // rows is needed to make the bytes TEXT; as a plain x'..' literal they would be refused as a
  // BLOB before their content was looked at. The bad bytes stand at different offsets, 0, 8, 9 and
  // 19, so a check that covers only the start of a text fails.
  const std::vector<RefusedCase> cases = {
      {"conversation without created_at", "SELECT 1 AS id, 't' AS title", as_check(read_conversation_row),
       "column not found: created_at"},
      {"conversation with NULL created_at", "SELECT 1 AS id, 't' AS title, NULL AS created_at",
       as_check(read_conversation_row), "error decoding column \"created_at\": unexpected null"},
      {"version with NULL created_at", "SELECT 1 AS id, 'v1' AS version_tag, NULL AS changelog, NULL AS created_at",
       as_check(read_version_summary_row), "error decoding column \"created_at\": unexpected null"},
      {"conversation with NULL id", "SELECT NULL AS id, 't' AS title, '2026-03-14 13:11:34' AS created_at",
       as_check(read_conversation_row), "error decoding column \"id\": unexpected null; the row has no id"},
      {"artifact with NULL id",
       "SELECT NULL AS id, 1 AS conversation_id, NULL AS execution_run_id, NULL AS domain, NULL AS step_text, "
       "'note' AS kind, 'l' AS label, NULL AS content, NULL AS file_path, NULL AS content_type, "
       "NULL AS metadata_json, '2026-03-14 13:11:34' AS created_at",
       as_check(read_artifact_row), "error decoding column \"id\": unexpected null; the row has no id"},
      {"routing priority beyond 32 bits",
       std::string("SELECT 1 AS id, ") + kSupervisorCols +
           ", 2147483648 AS routing_priority FROM "
           "(SELECT 0 AS hide_evidence, 'detailed' AS report_style)",
       as_check(read_supervisor_row),
       "error decoding column \"routing_priority\": value 2147483648 is out of range for a 32-bit integer"},
      {"supervisor without report_style",
       "SELECT 1 AS id, 'n' AS name, NULL AS description, NULL AS instructions, NULL AS model, 'web' AS domain, "
       "NULL AS version, NULL AS code, 0 AS bypass_synthesizer, NULL AS fast_path_keywords, "
       "NULL AS verification_agent_id, 0 AS routing_priority, 0 AS hide_evidence",
       as_check(read_supervisor_row), "column not found: report_style"},
      {"planner code stored as BLOB",
       "SELECT 1 AS id, 'p' AS name, NULL AS description, NULL AS instructions, NULL AS model, 'web' AS domain, "
       "NULL AS version, x'6869' AS code",
       as_check(read_planner_row), "error decoding column \"code\": mismatched types; expected TEXT, found BLOB"},
      {"enabled stored as text",
       "SELECT 1 AS id, 2 AS workflow_id, 1 AS step_order, 's' AS name, 'p' AS prompt, 'true' AS enabled, "
       "'2026-03-14 13:11:34' AS created_at, '2026-03-14 13:11:34' AS updated_at",
       as_check(read_workflow_step_row),
       "error decoding column \"enabled\": mismatched types; expected INTEGER, found TEXT"},
      {"text that is not UTF-8", "SELECT 1 AS id, CAST(x'ff41' AS TEXT) AS title, '2026-03-14 13:11:34' AS created_at",
       as_check(read_conversation_row), "error decoding column \"title\": invalid UTF-8"},
      {"a bad byte after eight ASCII bytes",
       "SELECT 1 AS id, CAST(x'4142434445464748ff' AS TEXT) AS title, '2026-03-14 13:11:34' AS created_at",
       as_check(read_conversation_row), "error decoding column \"title\": invalid UTF-8"},
      {"a bad byte at the end of a long ASCII run",
       "SELECT 1 AS id, CAST(x'41424344454647484142434445464748414243c0' AS TEXT) AS title, '2026-03-14 13:11:34' AS "
       "created_at",
       as_check(read_conversation_row), "error decoding column \"title\": invalid UTF-8"},
      {"a surrogate after nine ASCII bytes",
       "SELECT 1 AS id, CAST(x'414243444546474849eda080' AS TEXT) AS title, '2026-03-14 13:11:34' AS created_at",
       as_check(read_conversation_row), "error decoding column \"title\": invalid UTF-8"},
      {"a sequence cut short at the end",
       "SELECT 1 AS id, CAST(x'4142434445464748e282' AS TEXT) AS title, '2026-03-14 13:11:34' AS created_at",
       as_check(read_conversation_row), "error decoding column \"title\": invalid UTF-8"},
      {"unreadable time", "SELECT 1 AS id, 't' AS title, 'yesterday' AS created_at", as_check(read_conversation_row),
       "error decoding column \"created_at\": invalid date and time: yesterday"},
      {"first bad field wins", "SELECT 'x' AS id, 2 AS workflow_id, NULL AS status", as_check(read_workflow_run_row),
       "error decoding column \"id\": mismatched types; expected INTEGER, found TEXT"},
      {"size stored as real",
       "SELECT 1 AS id, 2 AS message_id, 'f' AS filename, 'p' AS file_path, 'image/png' AS content_type, 1.5 AS size",
       as_check(read_attachment_row), "error decoding column \"size\": mismatched types; expected INTEGER, found REAL"},
  };
  for (const auto& c : cases) {
    auto r = first<int>(c.sql, c.decode);
    // A mistake in the SQL would also pass this line, since first() returns it as an error. The
    // text comparison below is what proves that the decoder refused the row.
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().to_string(), c.error) << c.what;
  }
}

// Each statement gives a row with an id column and nothing else. A decoder that read another
// required column first would answer "column not found", so this also fixes that the id is read
// before those. A new decoder has to be added to the list by hand.
TEST_F(RowsTest, EveryDecoderRefusesANullId) {
  const std::vector<std::pair<const char*, std::function<Result<int>(const db::Row&)>>> decoders = {
      {"planner", as_check(read_planner_row)},
      {"supervisor", as_check(read_supervisor_row)},
      {"tool test case", as_check(read_tool_test_case_row)},
      {"version summary", as_check(read_version_summary_row)},
      {"workflow", as_check(read_workflow_row)},
      {"workflow step", as_check(read_workflow_step_row)},
      {"conversation", as_check(read_conversation_row)},
      {"message", as_check(read_message_row)},
      {"attachment", as_check(read_attachment_row)},
      {"artifact", as_check(read_artifact_row)},
      {"work item", as_check(read_work_item_row)},
      {"execution run", as_check(read_execution_run_row)},
      {"execution event", as_check(read_execution_event_row)},
      {"workflow run", as_check(read_workflow_run_row)},
      {"workflow step run", as_check(read_workflow_step_run_row)},
  };
  for (const auto& [what, decode] : decoders) {
    auto r = first<int>("SELECT NULL AS id", decode);
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error().to_string(), "error decoding column \"id\": unexpected null; the row has no id") << what;
  }
}

TEST_F(RowsTest, SupervisorNullsAndMissingFlags) {
  // NULL priority reads as 0; the three flags missing from the query read as their defaults.
  auto r = first<Supervisor>(std::string("SELECT 7 AS id, ") + kSupervisorCols +
                                 ", NULL AS routing_priority, 'extra' AS created_at FROM "
                                 "(SELECT 1 AS hide_evidence, NULL AS report_style)",
                             read_supervisor_row);
  // The extra created_at column is not part of the record and must not disturb the decoding. The
  // bare names in kSupervisorCols take their values from the subquery, here 1 and NULL.
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->id, 7);
  EXPECT_EQ(r->routing_priority, 0);
  EXPECT_TRUE(r->hide_evidence);
  // A NULL text in an optional field becomes an absent value, not an empty string. Leaving the
  // column out altogether is another matter: for report_style that is an error, as the refused
  // rows show.
  EXPECT_FALSE(r->report_style);
  EXPECT_FALSE(r->skip_fast_path_if_artifacts);
  EXPECT_FALSE(r->artifact_fast_path_keywords);

  // The same decoder with the later columns present, and with values at the edge of what it
  // accepts.
  auto with_flags = first<Supervisor>(
      "SELECT 7 AS id, 'n' AS name, NULL AS description, NULL AS instructions, NULL AS model, 'web' AS domain, "
      "NULL AS version, NULL AS code, 1 AS bypass_synthesizer, 'a,b' AS fast_path_keywords, "
      "-5 AS verification_agent_id, -2147483648 AS routing_priority, 0 AS hide_evidence, 'brief' AS report_style, "
      "3 AS skip_fast_path_if_artifacts, 'x' AS artifact_fast_path_keywords",
      read_supervisor_row);
  ASSERT_TRUE(with_flags) << with_flags.error().to_string();
  EXPECT_TRUE(with_flags->bypass_synthesizer);
  EXPECT_EQ(with_flags->verification_agent_id, -5);
  // The lowest 32-bit value passes unchanged, the counterpart of 2147483648, which is refused at
  // the upper end.
  EXPECT_EQ(with_flags->routing_priority, INT32_MIN);
  // The column holds 3, so a flag is true for a value other than 1 as well.
  EXPECT_TRUE(with_flags->skip_fast_path_if_artifacts);
  EXPECT_EQ(with_flags->artifact_fast_path_keywords, "x");
}

// Fixes how lenient the decoders are: columns are found by name, so their order in the SELECT is
// free, and NULL in a required text or number becomes "" or 0. The id and the required times
// checked among the refused rows do not get this leniency.
TEST_F(RowsTest, RequiredFieldsReadNullAsEmptyAndColumnsByName) {
  // Columns in another order than the record, a NULL required text and a NULL required integer.
  auto r = first<WorkflowStep>(
      "SELECT '2026-03-14 13:11:34' AS updated_at, 2 AS enabled, NULL AS prompt, 's' AS name, NULL AS step_order, "
      "9 AS workflow_id, 4 AS id, '2026-03-14T13:11:34Z' AS created_at",
      read_workflow_step_row);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->id, 4);
  EXPECT_EQ(r->workflow_id, 9);
  EXPECT_EQ(r->step_order, 0);
  EXPECT_EQ(r->prompt, "");
  // Stored as 2: a flag need not be exactly 1 to be true. Text such as 'true' is still refused.
  EXPECT_TRUE(r->enabled);
  // The T and the Z of the stored form are gone: times come out in one layout, with a space and no
  // zone.
  EXPECT_EQ(r->created_at, "2026-03-14 13:11:34");

  auto planner = first<Planner>(
      "SELECT 1 AS id, 'p' AS name, NULL AS description, NULL AS instructions, NULL AS model, 'web' AS domain, "
      "NULL AS version, CAST(x'6869' AS TEXT) AS code",
      read_planner_row);
  ASSERT_TRUE(planner) << planner.error().to_string();
  // The same two bytes that are refused as a BLOB are accepted once they are TEXT, so the storage
  // class decides and not the content.
  EXPECT_EQ(planner->code, "hi");
  EXPECT_FALSE(planner->version);

  auto tc = first<ToolTestCase>(
      "SELECT 1 AS id, 2 AS tool_id, 'n' AS name, '' AS input, NULL AS expected_substring, NULL AS last_status, "
      "NULL AS last_output, NULL AS last_run_at, '2026-03-14 13:11:34' AS created_at, 'not a time' AS updated_at",
      read_tool_test_case_row);
  ASSERT_TRUE(tc) << tc.error().to_string();
  EXPECT_EQ(tc->created_at, "2026-03-14 13:11:34");
  // This decoder passes its time through as plain text, so an unreadable one is no error here,
  // while the conversation decoder refuses 'yesterday' in created_at.
  EXPECT_EQ(tc->updated_at, "not a time");
}

TEST_F(RowsTest, DateTimeStorageClasses) {
  // The value is pasted into the SQL as an expression and not bound as a parameter, so each case
  // picks its own storage class: quoted text, an integer, a real or the result of julianday().
  auto run_started_at = [&](const std::string& sql_value) {
    return first<ExecutionRun>(
        "SELECT 1 AS id, NULL AS conversation_id, 'q' AS user_query, 'running' AS status, NULL AS final_response, "
        "NULL AS error_message, NULL AS finished_at, " +
            sql_value + " AS started_at",
        read_execution_run_row);
  };
  struct Case {
    const char* sql_value;
    const char* expected;
  };
  // Text keeps its clock time and loses its offset: 13:11:34+02:00 stays 13:11:34 and is not moved
  // to 11:11:34. Missing seconds become 00 and a fraction is kept. An integer counts seconds from
  // 1970, a real is a Julian day, so 0 and 2440587.5 both give 1970-01-01 00:00:00. The
  // julianday() rows need rounding, as a double does not hold most times of day exactly. The two
  // large integers are the last and first seconds accepted.
  const std::vector<Case> cases = {
      {"'2026-03-14 13:11:34'", "2026-03-14 13:11:34"},
      {"'2026-03-14T13:11:34+02:00'", "2026-03-14 13:11:34"},
      {"'2026-03-14 13:11'", "2026-03-14 13:11:00"},
      {"'2026-03-14 13:11:34.250'", "2026-03-14 13:11:34.250"},
      {"'2026-03-14t13:11:34-0530'", "2026-03-14 13:11:34"},
      {"0", "1970-01-01 00:00:00"},
      {"1773493894", "2026-03-14 13:11:34"},
      {"2440587.5", "1970-01-01 00:00:00"},
      {"julianday('2026-03-14 13:11:34')", "2026-03-14 13:11:34"},
      {"-62135596800", "0001-01-01 00:00:00"},
      {"253402300799", "9999-12-31 23:59:59"},
      {"julianday('0001-01-01 00:00:00')", "0001-01-01 00:00:00"},
  };
  for (const auto& c : cases) {
    auto r = run_started_at(c.sql_value);
    ASSERT_TRUE(r) << c.sql_value << ": " << r.error().to_string();
    EXPECT_EQ(r->started_at, c.expected) << c.sql_value;
    // finished_at is NULL in the statement and must stay absent, not turn into 1970 as the number
    // 0 would.
    EXPECT_FALSE(r->finished_at);
  }
  // Outside years 1 to 9999 a stored time is refused, whatever its storage class.
  const std::vector<Case> refused = {
      {"253402300800", "error decoding column \"started_at\": timestamp out of range"},
      {"-62135596801", "error decoding column \"started_at\": timestamp out of range"},
      {"julianday('9999-12-31 23:59:59') + 1", "error decoding column \"started_at\": Julian day out of range"},
      {"1e300", "error decoding column \"started_at\": Julian day out of range"},
  };
  // Here expected holds the error text. 253402300800 and -62135596801 lie one second outside the
  // accepted range. 1e300 is a real, so it fails as a Julian day and not as a timestamp, and must
  // be caught before it is converted to an integer, which could not hold it.
  for (const auto& c : refused) {
    auto r = run_started_at(c.sql_value);
    ASSERT_FALSE(r) << c.sql_value;
    EXPECT_EQ(r.error().to_string(), c.expected) << c.sql_value;
  }
}

}  // namespace
}  // namespace kelvarin
