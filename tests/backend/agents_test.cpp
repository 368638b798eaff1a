// Agent catalogue: listing with tool names and NULL rules, creation, editing, tool links, and
// the pre-flight report.
#include <gtest/gtest.h>

#include "backend/agents.h"
#include "backend/catalogue_fixture.h"
#include "backend/models.h"
#include "backend/settings.h"
#include "backend/planners.h"
#include "backend/supervisors.h"
#include "backend/tools.h"
#include "db/sqlite.h"
#include "support_lib/log_capture.h"

namespace kelvarin {
namespace {

using AgentsTest = testing::CatalogueTest;

TEST_F(AgentsTest, EmptyCatalogueListsNothing) {
  auto& db = start_empty();
  auto agents = list_agents(db);
  ASSERT_TRUE(agents) << agents.error().to_string();
  EXPECT_TRUE(agents->empty());
}

// Covers both ends of the tool links: how a listing joins them to an agent, and how they go, by
// removal or with their tool.
TEST_F(AgentsTest, NullColumnsReadAsEmptyAndToolNamesJoin) {
  auto& db = start_empty();
  ASSERT_TRUE(
      exec("INSERT INTO agents (id, name, description, instructions, model, domain, version, code) VALUES "
           "(1, 'Bare', NULL, NULL, NULL, NULL, NULL, NULL)"));
  // One tool has its code stored as a blob and the other is given none; the names must join either
  // way.
  ASSERT_TRUE(exec("INSERT INTO tools (id, name, code) VALUES (10, 'web_search', x'7072696e74')"));
  ASSERT_TRUE(exec("INSERT INTO tools (id, name) VALUES (11, 'charting')"));
  ASSERT_TRUE(add_agent_tool(db, 1, 10));
  ASSERT_TRUE(add_agent_tool(db, 1, 11));
  ASSERT_TRUE(add_agent_tool(db, 1, 10));  // twice: still one link
  // Counts the link table itself, so a duplicate row would show here even if the listing merged
  // it.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM agent_tools"), "2");

  auto agents = list_agents(db);
  ASSERT_TRUE(agents) << agents.error().to_string();
  ASSERT_EQ(agents->size(), 1u);
  const auto& a = agents->front();
  EXPECT_EQ(a.name, "Bare");
  EXPECT_EQ(a.description, "");
  EXPECT_EQ(a.instructions, "");
  EXPECT_EQ(a.model, "");
  EXPECT_EQ(a.domain, "");
  EXPECT_EQ(a.version, "");
  // Code alone keeps NULL apart from empty: the text columns above read as "", while this one
  // stays without a value.
  EXPECT_FALSE(a.code);
  EXPECT_TRUE(a.source_files.empty());
  std::vector<std::string> tools = a.tools;
  // The listing promises no order for the tool names, so a copy is sorted before the comparison.
  std::sort(tools.begin(), tools.end());
  EXPECT_EQ(tools, (std::vector<std::string>{"charting", "web_search"}));

  ASSERT_TRUE(remove_agent_tool(db, 1, 11));
  auto again = remove_agent_tool(db, 1, 11);  // the link is gone: the caller named one that is not there
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(again.error().to_string(), "tool 11 is not assigned to agent 1");
  EXPECT_EQ(list_agents(db)->front().tools, (std::vector<std::string>{"web_search"}));
  // A link goes with its tool.
  ASSERT_TRUE(exec("DELETE FROM tools WHERE id = 10"));
  EXPECT_TRUE(list_agents(db)->front().tools.empty());
}

// A new agent takes its defaults from create_agent; update_agent then writes back a whole
// AgentInfo, fields the test left alone included.
TEST_F(AgentsTest, CreateAndUpdate) {
  auto& db = start_empty();
  ASSERT_TRUE(set_setting(db, "default_chat_model", "llama3:8b"));
  auto id = create_agent(db, "New Agent", "A new custom agent", "core");
  ASSERT_TRUE(id) << id.error().to_string();
  auto agents = list_agents(db);
  ASSERT_EQ(agents->size(), 1u);
  AgentInfo a = agents->front();
  EXPECT_EQ(a.id, *id);
  EXPECT_EQ(a.instructions, "");
  // An agent made by create_agent has code that is present but empty, unlike the NULL of a bare
  // row. The update below relies on this difference.
  EXPECT_EQ(a.code, "");
  EXPECT_EQ(a.version, "1.0.0");
  EXPECT_EQ(a.domain, "core");
  // The expected model comes from the same resolver instead of a literal, so the test holds
  // whichever model that picks. The check after it keeps two empty names from passing as equal.
  EXPECT_EQ(a.model, resolve_model(db, "default_chat_model", std::nullopt, "qwen2.5:7b-instruct"));
  EXPECT_FALSE(a.model.empty());
  EXPECT_TRUE(a.tools.empty());

  a.name = "Renamed";
  a.instructions = "Be brief.";
  // No value here means "store NULL", not "leave as it is": the code was "" before the update and
  // must read back as absent.
  a.code = std::nullopt;
  // Tool links are not part of this write. They change through add_agent_tool and
  // remove_agent_tool, so the name given here must not turn up in the listing.
  a.tools = {"ignored"};
  ASSERT_TRUE(update_agent(db, a));
  auto again = list_agents(db)->front();
  EXPECT_EQ(again.name, "Renamed");
  EXPECT_EQ(again.instructions, "Be brief.");
  EXPECT_FALSE(again.code);
  EXPECT_TRUE(again.tools.empty());
  // An unknown id is no error for update_agent, unlike remove_agent_tool, which reports a missing
  // link as kNotFound.
  a.id = 999;
  EXPECT_TRUE(update_agent(db, a));  // no such agent: nothing changes
}

// The editor's "Last updated" line reads the row's own time, which every write moves.
TEST_F(AgentsTest, UpdatedAtIsTheRowsTime) {
  auto& db = start_empty();
  auto id = create_agent(db, "New Agent", "A new custom agent", "core");
  ASSERT_TRUE(id) << id.error().to_string();
  // Sets a time far in the past directly, so the next write is sure to give a later one, even when
  // the whole test runs within one second.
  ASSERT_TRUE(db.pool->with([&](db::Connection& c) {
    return c.execute("UPDATE agents SET updated_at = '2001-02-03 04:05:06' WHERE id = ?", {*id});
  }));
  auto stored = get_agent_updated_at(db, *id);
  ASSERT_TRUE(stored) << stored.error().to_string();
  EXPECT_EQ(*stored, std::optional<std::string>("2001-02-03 04:05:06"));

  ASSERT_TRUE(update_agent_fields(db, *id, AgentFields{.name = std::string("Renamed")}));
  auto moved = get_agent_updated_at(db, *id);
  ASSERT_TRUE(moved && *moved);
  // Comparing as text works because the year comes first with a fixed width: a later year sorts
  // after "2001" whatever follows.
  EXPECT_GT(**moved, "2001-02-03 04:05:06");

  auto unknown = get_agent_updated_at(db, 999);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(unknown.error().to_string(), "agent 999 does not exist");
}

// A row without an id cannot be addressed: it is left out with one warning, and the rest of the
// table still lists.
TEST_F(AgentsTest, RowsWithoutIdAreLeftOutWithOneWarning) {
  auto& db = start_empty();
  ASSERT_TRUE(exec("INSERT INTO agents (id, name) VALUES (NULL, 'no id')"));
  ASSERT_TRUE(exec("INSERT INTO agents (id, name) VALUES (NULL, 'no id either')"));
  ASSERT_TRUE(exec("INSERT INTO agents (id, name, domain) VALUES (7, 'kept', 'chat')"));
  ASSERT_TRUE(exec("INSERT INTO supervisors (id, name, domain) VALUES (NULL, 'no id', 'web')"));
  ASSERT_TRUE(exec("INSERT INTO supervisors (id, name, domain) VALUES (8, 'kept', 'chat')"));
  // Capturing starts after the inserts, so the text compared at the end comes from the listings
  // alone.
  kelvarin::testing::LogCapture logged;
  // Three passes over both tables must still give one warning per table, so the warning cannot be
  // tied to each listing call.
  for (int i = 0; i < 3; ++i) {
    auto agents = list_agents(db);
    ASSERT_TRUE(agents) << agents.error().to_string();
    ASSERT_EQ(agents->size(), 1u);
    EXPECT_EQ(agents->front().name, "kept");
    auto supervisors = list_supervisors(db);
    ASSERT_TRUE(supervisors) << supervisors.error().to_string();
    ASSERT_EQ(supervisors->size(), 1u);
    EXPECT_EQ(supervisors->front().id, 8);
  }
  // The counts are rows, not calls: two agents and one supervisor were stored without an id, and
  // each table has its own line.
  const std::string err = logged.text();
  EXPECT_EQ(err,
            "⚠️  2 row(s) of 'agents' have no id and are left out.\n"
            "⚠️  1 row(s) of 'supervisors' have no id and are left out.\n");
}

TEST(PreflightCheckAgent, Report) {
  struct Case {
    std::string instructions;
    std::string report;
  };
  // Only the empty text is refused; three spaces pass as 3 characters. Template variables are
  // reported when both "{{" and "}}" occur, in either order, so "}} then {{" counts and "open {{
  // only" does not. Lengths are in characters: "héllo" is 6 bytes but gives 5.
  const std::vector<Case> cases = {
      {"", "Agent preamble is empty. Please provide instructions."},
      {"   ", "Syntax Check: Valid\nLength: 3 characters\nAgent instructions are ready for deployment."},
      {"Hi {{name}}",
       "Syntax Check: Valid\nLength: 11 characters\nDetected template variables ({{...}}). Ensure these are populated "
       "at runtime.\nAgent instructions are ready for deployment."},
      {"}} then {{",
       "Syntax Check: Valid\nLength: 10 characters\nDetected template variables ({{...}}). Ensure these "
       "are populated at runtime.\nAgent instructions are ready for deployment."},
      {"open {{ only", "Syntax Check: Valid\nLength: 12 characters\nAgent instructions are ready for deployment."},
      {"héllo", "Syntax Check: Valid\nLength: 5 characters\nAgent instructions are ready for deployment."},
  };
  for (const auto& c : cases) EXPECT_EQ(preflight_check_agent(c.instructions), c.report) << c.instructions;
}

}  // namespace
}  // namespace kelvarin

namespace kelvarin {
namespace {

// The seeded catalogue reads through every listing without a decode error.
using SeededCatalogueTest = testing::FreshDbTest;

// Reads real seed rows, where the tests above use rows they wrote themselves, so a column the
// decoders cannot take shows up here.
TEST_F(SeededCatalogueTest, EveryListingDecodes) {
  auto& db = start();
  auto agents = list_agents(db);
  ASSERT_TRUE(agents) << agents.error().to_string();
  auto tools = list_tools(db);
  ASSERT_TRUE(tools) << tools.error().to_string();
  auto supervisors = list_supervisors(db);
  ASSERT_TRUE(supervisors) << supervisors.error().to_string();
  auto planners = list_planners(db);
  ASSERT_TRUE(planners) << planners.error().to_string();
  // Without this, a seed that filled nothing would pass the comparisons below as 0 equal to 0.
  EXPECT_FALSE(agents->empty() || tools->empty() || supervisors->empty() || planners->empty());
  // Listings leave out rows without an id, so equal counts also show that each seeded row has one.
  EXPECT_EQ(agents->size(), std::stoul(scalar("SELECT COUNT(*) FROM agents")));
  EXPECT_EQ(tools->size(), std::stoul(scalar("SELECT COUNT(*) FROM tools")));
  EXPECT_EQ(supervisors->size(), std::stoul(scalar("SELECT COUNT(*) FROM supervisors")));
  EXPECT_EQ(planners->size(), std::stoul(scalar("SELECT COUNT(*) FROM planners")));
  // The link listings take a supervisor's id, so they are tried for each one; the name in the
  // message tells which supervisor failed.
  for (const auto& s : *supervisors) {
    auto sa = list_supervisor_agents(db, s.id);
    ASSERT_TRUE(sa) << s.name << ": " << sa.error().to_string();
    auto st = list_supervisor_tools(db, s.id);
    ASSERT_TRUE(st) << s.name << ": " << st.error().to_string();
  }
}

}  // namespace
}  // namespace kelvarin
