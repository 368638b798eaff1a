// Versions of agents and tools: snapshots, listings, content lookup and restores.
#include <gtest/gtest.h>

#include "backend/agents.h"
#include "backend/catalogue_fixture.h"
#include "backend/tools.h"
#include "backend/versions.h"
#include "records/agent_info.h"

namespace kelvarin {
namespace {

using VersionsTest = testing::CatalogueTest;

TEST_F(VersionsTest, AgentSnapshotAndRestore) {
  auto& db = start_empty();
  const int64_t id = *create_agent(db, "Writer", "writes", "text_writer");
  const int64_t tool = *create_tool(db, "t", "d", "python");
  ASSERT_TRUE(add_agent_tool(db, id, tool));
  // Saves the agent as it is now, and only then sets its version to the tag. The stored content
  // therefore still says "1.0.0" while the agent itself carries the tag.
  ASSERT_TRUE(snapshot_agent_version(db, id, "snapshot-20260314131134", "Marketplace release"));

  auto content = get_version_content(db, "agent", id, "snapshot-20260314131134");
  // The lookup may fail or may find nothing, so both layers are checked before the content is read
  // through two dereferences.
  ASSERT_TRUE(content && *content);
  auto stored = parse_agent_info(**content);
  ASSERT_TRUE(stored) << stored.error().to_string();
  EXPECT_EQ(stored->version, "1.0.0");  // the version before the snapshot
  EXPECT_EQ(stored->tools, (std::vector<std::string>{"t"}));
  // Parsing and writing again must reproduce the stored text exactly, so no field is lost or
  // reordered on the way.
  EXPECT_EQ(**content, write_agent_info(*stored));
  // Compact, keys in record order, the id as a number.
  EXPECT_EQ(**content, "{\"id\":" + std::to_string(id) +
                           ",\"name\":\"Writer\",\"description\":\"writes\",\"tools\":[\"t\"],\"instructions\":\"\","
                           "\"model\":\"" +
                           stored->model +
                           "\",\"domain\":\"text_writer\",\"version\":\"1.0.0\",\"code\":\"\",\"source_files\":[]}");
  EXPECT_EQ(list_agents(db)->front().version, "snapshot-20260314131134");

  // Alters a copy of the agent and then drops its tool link, to show which of these changes a
  // restore undoes.
  AgentInfo changed = list_agents(db)->front();
  changed.name = "Changed";
  changed.instructions = "new";
  changed.code = std::nullopt;
  ASSERT_TRUE(update_agent(db, changed));
  ASSERT_TRUE(remove_agent_tool(db, id, tool));
  ASSERT_TRUE(restore_version(db, "agent", id, "snapshot-20260314131134"));
  const AgentInfo restored = list_agents(db)->front();
  EXPECT_EQ(restored.name, "Writer");
  EXPECT_EQ(restored.instructions, "");
  EXPECT_EQ(restored.code, "");
  // The restored agent carries the tag it was restored from, not the "1.0.0" inside the stored
  // content.
  EXPECT_EQ(restored.version, "snapshot-20260314131134");
  EXPECT_TRUE(restored.tools.empty());  // links are not restored
}

TEST_F(VersionsTest, ToolSnapshotAndRestore) {
  auto& db = start_empty();
  const int64_t id = *create_tool(db, "t", "d", "python");
  // A tool without code must still be snapshot: NULL is stored as empty content.
  ASSERT_TRUE(exec("UPDATE tools SET code = NULL WHERE id = ?", {id}));
  ASSERT_TRUE(snapshot_tool_version(db, id, "v-empty", "Version snapshot"));
  EXPECT_EQ(get_version_content(db, "tool", id, "v-empty")->value(), "");
  Tool t = list_tools(db)->front();
  EXPECT_EQ(t.version, "v-empty");
  t.code = "print(2)";
  t.description = "changed";
  ASSERT_TRUE(update_tool(db, t));
  // A second snapshot moves the tool on to "v2", so the restore has to bring back both the older
  // code and the older tag.
  ASSERT_TRUE(snapshot_tool_version(db, id, "v2", "Version snapshot"));
  ASSERT_TRUE(restore_version(db, "tool", id, "v-empty"));
  // An empty string, not "NULL": the round trip through a version turns missing code into empty
  // code.
  EXPECT_EQ(scalar("SELECT code FROM tools WHERE id = ?", {id}), "");
  const Tool restored = list_tools(db)->front();
  EXPECT_EQ(restored.version, "v-empty");
  // A tool version holds only the code, so the description edited after the snapshot stays. An
  // agent restore, by contrast, brings back the name and instructions too.
  EXPECT_EQ(restored.description, "changed");
}

TEST_F(VersionsTest, ListNewestFirstAndSameTag) {
  auto& db = start_empty();
  const int64_t id = *create_tool(db, "t", "d", "python");
  ASSERT_TRUE(create_version(db, "tool", id, "same", "one", "first"));
  // A tag need not be unique: the second version is stored beside the first.
  ASSERT_TRUE(create_version(db, "tool", id, "same", "two", "second"));
  // With equal times the later insertion has to win, both in the listing and in the lookup by tag,
  // which returns "two".
  ASSERT_TRUE(exec("UPDATE versions SET created_at = '2026-03-14 13:11:34'"));
  auto list = list_versions(db, "tool", id);
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->front().changelog, "second");
  EXPECT_EQ(list->front().created_at, "2026-03-14 13:11:34");
  EXPECT_EQ(get_version_content(db, "tool", id, "same")->value(), "two");
  // Versions belong to a type and an id together, so an agent with the same number sees none of
  // the tool's versions.
  EXPECT_TRUE(list_versions(db, "agent", id)->empty());
}

TEST_F(VersionsTest, Failures) {
  auto& db = start_empty();
  struct Case {
    const char* what;
    Result<void> result;
    std::string error;
  };
  const int64_t tool = *create_tool(db, "t", "d", "python");
  // The content is stored unparsed and no agent 5 is created here, so the damage surfaces only on
  // restore.
  ASSERT_TRUE(create_version(db, "agent", 5, "bad", "{\"id\":5}", "broken"));
  // The three calls run while this table is being built, before the loop looks at their results.
  const std::vector<Case> cases = {
      {"agent snapshot of a missing id", snapshot_agent_version(db, 404, "x", "c"), "agent 404 does not exist"},
      {"tool snapshot of a missing id", snapshot_tool_version(db, 404, "x", "c"), "tool 404 does not exist"},
      {"restore of a missing tag", restore_version(db, "tool", tool, "nope"),
       "version 'nope' of tool " + std::to_string(tool) + " does not exist"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error().to_string(), c.error) << c.what;
  }
  auto broken = restore_version(db, "agent", 5, "bad");
  ASSERT_FALSE(broken);
  // The stored record has an id but no name, and the error must mention the field.
  EXPECT_NE(broken.error().to_string().find("name"), std::string::npos) << broken.error().to_string();
  // The one row is the "bad" version created above, so the failed snapshots left nothing behind.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM versions"), "1");
  // For a plain lookup a missing tag is a success without a value, whereas restoring it is an
  // error.
  EXPECT_FALSE(*get_version_content(db, "tool", tool, "nope"));

  // Another entity type is stored without touching any entity, and restoring it changes nothing.
  ASSERT_TRUE(create_version(db, "workflow", tool, "w1", "x", "c"));
  EXPECT_EQ(list_tools(db)->front().version, "1.0.0");
  EXPECT_TRUE(restore_version(db, "workflow", tool, "w1"));
}

TEST(SnapshotTag, FourteenDigits) {
  const std::string tag = snapshot_tag_now();
  // Nine characters for "snapshot-" plus fourteen digits, as in snapshot-20260314131134.
  ASSERT_EQ(tag.size(), 9u + 14u);
  EXPECT_EQ(tag.substr(0, 9), "snapshot-");
  // The search starts after the prefix, and npos means that it met nothing but digits.
  EXPECT_EQ(tag.find_first_not_of("0123456789", 9), std::string::npos);
}

}  // namespace
}  // namespace kelvarin
