// Tool catalogue and tool test cases: NULL rules of the tool record, creation, editing,
// test-case order and recorded results.
#include <gtest/gtest.h>

#include "backend/catalogue_fixture.h"
#include "backend/tools.h"
#include "db/sqlite.h"

namespace kelvarin {
namespace {

using ToolsTest = testing::CatalogueTest;

TEST_F(ToolsTest, NullColumnsAndBlobCode) {
  auto& db = start_empty();
  // NULL is written explicitly, because leaving a column out would apply its default. The blob row
  // below omits language and so reads "python".
  ASSERT_TRUE(
      exec("INSERT INTO tools (id, name, description, code, language, version, safety_level) VALUES "
           "(1, 'bare', NULL, NULL, NULL, NULL, 'standard')"));
  // The x'' literal stores the code as a BLOB rather than as TEXT. The reader must still return
  // its bytes as a string, line break included.
  ASSERT_TRUE(
      exec("INSERT INTO tools (id, name, code, script_path, required_intent) VALUES "
           "(2, 'blob', x'7072696e742831290a', 'scripts/blob.py', 'chart,plot')"));
  auto tools = list_tools(db);
  ASSERT_TRUE(tools) << tools.error().to_string();
  ASSERT_EQ(tools->size(), 2u);
  // Picked by id, so the test does not depend on the order in which list_tools returns the two
  // rows.
  const Tool& bare = (*tools)[0].id == 1 ? (*tools)[0] : (*tools)[1];
  const Tool& blob = (*tools)[0].id == 2 ? (*tools)[0] : (*tools)[1];
  EXPECT_EQ(bare.description, "");
  EXPECT_EQ(bare.code, "");
  EXPECT_EQ(bare.language, "");
  EXPECT_EQ(bare.version, "");
  // script_path and required_intent keep NULL apart from an empty string, while the four fields
  // above turn NULL into "".
  EXPECT_FALSE(bare.script_path);
  EXPECT_FALSE(bare.required_intent);
  EXPECT_EQ(bare.safety_level, "standard");
  EXPECT_EQ(blob.code, "print(1)\n");
  EXPECT_EQ(blob.language, "python");  // column default
  EXPECT_EQ(blob.script_path, "scripts/blob.py");
  EXPECT_EQ(blob.required_intent, "chart,plot");
}

TEST_F(ToolsTest, NullSafetyLevelReadsAsStandard) {
  auto& db = start_empty();
  // A SELECT of constants gives tool_from_row a NULL safety_level without storing such a row. It
  // must supply every column the function reads, under the same names.
  const auto tool = db.pool->with([](db::Connection& c) -> Result<Tool> {
    // Starts empty because the row arrives only inside the callback, and a Result<Tool> needs
    // either a tool or an error to exist.
    std::optional<Result<Tool>> out;
    auto r = c.query(
        "SELECT 5 AS id, 'n' AS name, NULL AS description, NULL AS code, NULL AS language, NULL AS script_path, "
        "NULL AS required_intent, NULL AS safety_level, NULL AS version",
        {}, [&](const db::Row& row) {
          out = tool_from_row(row);
          return false;
        });
    if (!r) return fail(r.error());
    // The constant SELECT yields exactly one row, so the callback has filled out whenever the
    // query succeeded.
    return *out;
  });
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->safety_level, "standard");
}

TEST_F(ToolsTest, CreateAndUpdate) {
  auto& db = start_empty();
  auto id = create_tool(db, "New Tool", "A new native tool", "native");
  ASSERT_TRUE(id) << id.error().to_string();
  Tool t = list_tools(db)->front();
  EXPECT_EQ(t.id, *id);
  EXPECT_EQ(t.code, "");
  // A new tool gets an empty script path but no required_intent at all, so a caller must allow for
  // both forms of "nothing set".
  EXPECT_EQ(t.script_path, "");
  EXPECT_FALSE(t.required_intent);
  EXPECT_EQ(t.safety_level, "standard");
  EXPECT_EQ(t.version, "1.0.0");
  EXPECT_EQ(t.language, "native");

  t.code = "print('x')";
  // Changes the path from "" to absent, which has to survive the write and the read as absent.
  t.script_path = std::nullopt;
  t.required_intent = "fetch";
  t.safety_level = "elevated";
  ASSERT_TRUE(update_tool(db, t));
  Tool again = list_tools(db)->front();
  EXPECT_EQ(again.code, "print('x')");
  EXPECT_FALSE(again.script_path);
  EXPECT_EQ(again.required_intent, "fetch");
  EXPECT_EQ(again.safety_level, "elevated");
}

TEST_F(ToolsTest, TestCasesOrderAndResults) {
  auto& db = start_empty();
  const int64_t tool = *create_tool(db, "t", "d", "python");
  ASSERT_TRUE(create_tool_test_case(db, tool, "first", "in1", std::nullopt));
  ASSERT_TRUE(create_tool_test_case(db, tool, "second", "in2", "ok"));
  ASSERT_TRUE(create_tool_test_case(db, tool, "third", "", std::nullopt));
  // Gives the three cases one identical time, so that only the tie-break by id decides the order
  // and the test does not hang on how fast the rows were inserted.
  ASSERT_TRUE(exec("UPDATE tool_test_cases SET updated_at = '2026-03-14 13:11:34'"));
  auto cases = list_tool_test_cases(db, tool);
  ASSERT_TRUE(cases) << cases.error().to_string();
  ASSERT_EQ(cases->size(), 3u);
  EXPECT_EQ((*cases)[0].name, "third");  // same time: higher id first
  EXPECT_FALSE((*cases)[0].expected_substring);
  EXPECT_EQ((*cases)[2].updated_at, "2026-03-14 13:11:34");

  const int64_t first_id = (*cases)[2].id;
  // Recording a result also renews updated_at, which lifts "first" from last place to the top.
  // This needs a clock that is past the fixed time set above.
  ASSERT_TRUE(record_tool_test_result(db, first_id, "pass", "output text"));
  cases = list_tool_test_cases(db, tool);
  EXPECT_EQ((*cases)[0].id, first_id);
  EXPECT_EQ((*cases)[0].last_status, "pass");
  EXPECT_EQ((*cases)[0].last_output, "output text");
  EXPECT_EQ((*cases)[0].last_run_at, (*cases)[0].updated_at);

  // The order is now "first", "third", "second", so this is "third".
  ToolTestCase edited = (*cases)[1];
  edited.name = "renamed";
  edited.expected_substring = std::nullopt;
  // An edit must not overwrite a recorded outcome: update_tool_test_case drops this value, and the
  // check below confirms that it never reaches the row.
  edited.last_status = "ignored";
  ASSERT_TRUE(update_tool_test_case(db, edited));
  // The scalar helper returns the text "NULL" for a NULL column, which keeps it distinct from an
  // empty string.
  EXPECT_EQ(scalar("SELECT expected_substring FROM tool_test_cases WHERE id = ?", {edited.id}), "NULL");
  EXPECT_EQ(scalar("SELECT name FROM tool_test_cases WHERE id = ?", {edited.id}), "renamed");
  EXPECT_NE(scalar("SELECT last_status FROM tool_test_cases WHERE id = ?", {edited.id}), "ignored");

  ASSERT_TRUE(delete_tool_test_case(db, edited.id));
  EXPECT_EQ(list_tool_test_cases(db, tool)->size(), 2u);
  // Test cases go with their tool.
  ASSERT_TRUE(exec("DELETE FROM tools WHERE id = ?", {tool}));
  EXPECT_TRUE(list_tool_test_cases(db, tool)->empty());
}

}  // namespace
}  // namespace kelvarin
