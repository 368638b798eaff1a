// Supervisors with their agent links and reachable tools, and planners.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/agents.h"
#include "backend/catalogue_fixture.h"
#include "backend/planners.h"
#include "backend/supervisors.h"
#include "backend/tools.h"

namespace kelvarin {
namespace {

using SupervisorsTest = testing::CatalogueTest;

TEST_F(SupervisorsTest, NewSupervisorDefaultsAndUniqueDomain) {
  auto& db = start_empty();
  auto id = create_supervisor(db, "Web", "searches", "web");
  ASSERT_TRUE(id) << id.error().to_string();
  auto list = list_supervisors(db);
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 1u);
  // A reference into list, so it is valid only as long as list lives and is not reassigned.
  const Supervisor& s = list->front();
  EXPECT_EQ(s.version, "1.0.0");
  EXPECT_EQ(s.instructions, "");
  EXPECT_EQ(s.code, "");
  EXPECT_EQ(s.report_style, "detailed");
  EXPECT_EQ(s.routing_priority, 0);
  EXPECT_FALSE(s.bypass_synthesizer || s.hide_evidence || s.skip_fast_path_if_artifacts);
  // These three start as absent values, unlike instructions and code, which start as empty
  // strings.
  EXPECT_FALSE(s.fast_path_keywords);
  EXPECT_FALSE(s.verification_agent_id);
  EXPECT_FALSE(s.artifact_fast_path_keywords);
  EXPECT_TRUE(s.model && !s.model->empty());

  // Name and description differ from the first supervisor, so only the repeated domain can cause
  // the refusal. 19 is SQLite's constraint error code.
  auto twice = create_supervisor(db, "Other", "", "web");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().to_string(),
            "error returned from database: (19) UNIQUE constraint failed: supervisors.domain");
  EXPECT_EQ(list_supervisors(db)->size(), 1u);
}

TEST_F(SupervisorsTest, UpdateKeepsTheArtifactRoutingColumns) {
  auto& db = start_empty();
  const int64_t id = *create_supervisor(db, "Chat", "d", "chat");
  // Set through raw SQL, because update_supervisor leaves these two columns alone, as the checks
  // further down show.
  ASSERT_TRUE(
      exec("UPDATE supervisors SET skip_fast_path_if_artifacts = 1, artifact_fast_path_keywords = 'doc' "
           "WHERE id = ?",
           {id}));
  Supervisor s = list_supervisors(db)->front();
  s.name = "Chat 2";
  s.instructions = "Answer.";
  s.bypass_synthesizer = true;
  s.fast_path_keywords = "hello,hi";
  // No agent is created in this test, and the update still has to succeed with this id.
  s.verification_agent_id = 77;
  s.routing_priority = 9;
  s.hide_evidence = true;
  s.report_style = std::nullopt;
  // This edit and the next must be lost: after the update the row still reads true and "doc",
  // while the other edited fields are stored.
  s.skip_fast_path_if_artifacts = false;
  s.artifact_fast_path_keywords = std::nullopt;
  ASSERT_TRUE(update_supervisor(db, s));
  const Supervisor again = list_supervisors(db)->front();
  EXPECT_EQ(again.name, "Chat 2");
  EXPECT_TRUE(again.bypass_synthesizer);
  EXPECT_EQ(again.fast_path_keywords, "hello,hi");
  EXPECT_EQ(again.verification_agent_id, 77);
  EXPECT_EQ(again.routing_priority, 9);
  EXPECT_FALSE(again.report_style);
  EXPECT_TRUE(again.skip_fast_path_if_artifacts);
  EXPECT_EQ(again.artifact_fast_path_keywords, "doc");

  const int64_t web = *create_supervisor(db, "Web", "d", "web");
  // The copy keeps the domain "chat" but takes the id of the web supervisor. The update therefore
  // tries to give a second row the domain "chat" and hits the unique constraint.
  Supervisor moved = again;
  moved.id = web;
  auto clash = update_supervisor(db, moved);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().to_string(),
            "error returned from database: (19) UNIQUE constraint failed: supervisors.domain");
}

TEST_F(SupervisorsTest, AgentsAndToolsOfASupervisor) {
  auto& db = start_empty();
  const int64_t sup = *create_supervisor(db, "S", "d", "web");
  // Never linked to an agent, so it shows what the two listings return when there is nothing to
  // join.
  const int64_t lonely = *create_supervisor(db, "L", "d", "office");
  const int64_t a1 = *create_agent(db, "A1", "d", "web");
  const int64_t a2 = *create_agent(db, "A2", "d", "web");
  const int64_t shared = *create_tool(db, "shared", "d", "python");
  const int64_t own = *create_tool(db, "own", "d", "python");
  ASSERT_TRUE(add_agent_tool(db, a1, shared));
  ASSERT_TRUE(add_agent_tool(db, a2, shared));
  ASSERT_TRUE(add_agent_tool(db, a2, own));
  ASSERT_TRUE(add_supervisor_agent(db, sup, a1));
  ASSERT_TRUE(add_supervisor_agent(db, sup, a2));
  // Linking the same pair again succeeds without adding a row, which is why the count below is 2
  // after three calls.
  ASSERT_TRUE(add_supervisor_agent(db, sup, a2));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM supervisor_agents"), "2");

  auto agents = list_supervisor_agents(db, sup);
  ASSERT_TRUE(agents) << agents.error().to_string();
  ASSERT_EQ(agents->size(), 2u);
  // Each agent arrives with its own tools: A1 holds only "shared", A2 holds "shared" and "own".
  for (const auto& a : *agents) EXPECT_EQ(a.tools.size(), a.id == a1 ? 1u : 2u);
  auto tools = list_supervisor_tools(db, sup);
  ASSERT_TRUE(tools) << tools.error().to_string();
  // The agents hold three tool links between them, but "shared" is reached through both and counts
  // once, leaving 2.
  EXPECT_EQ(tools->size(), 2u);

  // Having no agents is a success with an empty list, not an error.
  EXPECT_TRUE(list_supervisor_agents(db, lonely)->empty());
  EXPECT_TRUE(list_supervisor_tools(db, lonely)->empty());

  ASSERT_TRUE(remove_supervisor_agent(db, sup, a1));
  // Unlike adding, removing is not repeatable: the second call finds no link and reports
  // kNotFound.
  auto again = remove_supervisor_agent(db, sup, a1);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(list_supervisor_agents(db, sup)->size(), 1u);
  // The supervisor is still linked to A2 at this point. Deleting it must take that link along but
  // leave both agents, which other supervisors may use.
  ASSERT_TRUE(delete_supervisor(db, sup));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM supervisor_agents"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM agents"), "2");
}

// Who can call a tool: each supervisor with each of its agents that holds it, desktop domains first.
TEST_F(SupervisorsTest, ToolOwnersDesktopDomainsFirst) {
  auto& db = start_empty();
  const int64_t tool = *create_tool(db, "os_tool", "d", "rust");
  const int64_t other_tool = *create_tool(db, "charting", "d", "rust");
  // The tool exists but no agent holds it yet, so it has no owners.
  EXPECT_TRUE(list_tool_owners(db, "os_tool")->empty());

  // Creation order and name order would both put "A Web" first, so its last place in the result
  // has to come from its domain.
  const int64_t web = *create_supervisor(db, "A Web", "d", "web");
  const int64_t desktop = *create_supervisor(db, "Desktop", "d", "desktop");
  const int64_t computer = *create_supervisor(db, "Z Computer", "d", "computer");
  const int64_t browser = *create_agent(db, "Browser", "d", "web");
  const int64_t operator_agent = *create_agent(db, "Operator", "d", "desktop");
  const int64_t charts = *create_agent(db, "Charts", "d", "desktop");
  ASSERT_TRUE(add_agent_tool(db, browser, tool));
  ASSERT_TRUE(add_agent_tool(db, operator_agent, tool));
  ASSERT_TRUE(add_agent_tool(db, charts, other_tool));
  // Operator serves two supervisors and must appear once under each. Charts holds only the other
  // tool, so Desktop is listed once although it has two agents.
  const std::pair<int64_t, int64_t> links[] = {
      {web, browser}, {desktop, operator_agent}, {desktop, charts}, {computer, operator_agent}};
  for (const auto& [sup, agent] : links) ASSERT_TRUE(add_supervisor_agent(db, sup, agent));

  auto owners = list_tool_owners(db, "os_tool");
  ASSERT_TRUE(owners) << owners.error().to_string();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& o : *owners) got.emplace_back(o.supervisor.name, o.agent_name);
  // Each pair is a supervisor name and an agent name, compared in order, so both a wrong sequence
  // and an extra row fail.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"Z Computer", "Operator"}, {"Desktop", "Operator"}, {"A Web", "Browser"}}));
  EXPECT_EQ((*owners)[1].supervisor.domain, "desktop");
}

TEST_F(SupervisorsTest, UndecodableSupervisorFailsTheList) {
  auto& db = start_empty();
  // 2147483648 is one more than a signed 32-bit integer can hold. SQLite stores it without
  // complaint, so the range check happens on reading, and one such row fails the whole list.
  ASSERT_TRUE(exec("INSERT INTO supervisors (id, name, domain, routing_priority) VALUES (1, 's', 'web', 2147483648)"));
  auto list = list_supervisors(db);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().to_string(),
            "error decoding column \"routing_priority\": value 2147483648 is out of range for a 32-bit integer");
  // NULL is not a decoding error for this column: it reads as priority 0.
  ASSERT_TRUE(exec("UPDATE supervisors SET routing_priority = NULL"));
  EXPECT_EQ(list_supervisors(db)->front().routing_priority, 0);
}

TEST_F(SupervisorsTest, ReadsTheRunNeedsByDomain) {
  auto& db = start_empty();
  // domain | fast-path keywords | artifact keywords | priority | bypass column | report style
  ASSERT_TRUE(exec(
      "INSERT INTO supervisors (id, name, domain, fast_path_keywords, artifact_fast_path_keywords, routing_priority, "
      "bypass_synthesizer, report_style) VALUES "
      "(1, 'a', 'web', 'search', NULL, 1, 1, 'concise'),"
      "(2, 'b', 'chat', '', NULL, 9, 0, NULL),"
      "(3, 'c', 'files', NULL, 'doc', 5, 0, 'narrative'),"
      "(4, 'd', 'code', 'run', '', 7, 2, 'detailed')"));

  auto fast = list_fast_path_supervisors(db);
  ASSERT_TRUE(fast) << fast.error().to_string();
  std::vector<std::string> order;
  for (const auto& s : *fast) order.push_back(s.domain);
  // Highest priority first: 7, 5, 1. An empty keyword text counts as none, otherwise chat would
  // lead with 9, and files qualifies through its artifact keywords alone.
  EXPECT_EQ(order, (std::vector<std::string>{"code", "files", "web"}));  // chat has no keyword of either kind

  struct Case {
    std::string domain;
    bool found;
    std::optional<std::string> style;
    bool bypass;
  };
  // "none" and "WEB" both go unfound, so the domain is compared with its case. The bypass value 2
  // stored for "code" must read as true.
  const std::vector<Case> cases = {
      {"web", true, "concise", true},   {"chat", true, std::nullopt, false},  {"files", true, "narrative", false},
      {"code", true, "detailed", true}, {"none", false, std::nullopt, false}, {"WEB", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto found = find_supervisor_by_domain(db, c.domain);
    // Two layers: the result says whether the query worked, the optional inside it whether a
    // supervisor exists. An unknown domain is therefore a success without a value.
    ASSERT_TRUE(found) << c.domain << ": " << found.error().to_string();
    EXPECT_EQ(found->has_value(), c.found) << c.domain;
    if (*found) {
      EXPECT_EQ((*found)->domain, c.domain);
    }
    // An absent style has two causes that look alike here: a NULL column for "chat" and no
    // supervisor at all for "none".
    auto style = get_supervisor_report_style(db, c.domain);
    ASSERT_TRUE(style) << c.domain;
    EXPECT_EQ(*style, c.style) << c.domain;
    // An unknown domain gives false rather than an error, so a caller that must tell the two apart
    // has to look up the supervisor first.
    auto bypass = supervisor_bypasses_synthesis(db, c.domain);
    ASSERT_TRUE(bypass) << c.domain;
    EXPECT_EQ(*bypass, c.bypass) << c.domain;
  }

  // Only an integer other than 0 hands the result straight back.
  ASSERT_TRUE(exec("UPDATE supervisors SET bypass_synthesizer = 'yes' WHERE domain = 'files'"));
  EXPECT_EQ(supervisor_bypasses_synthesis(db, "files"), false);

  // A row that cannot be decoded is an error, never "no supervisor".
  ASSERT_TRUE(exec("UPDATE supervisors SET routing_priority = 2147483648 WHERE domain = 'web'"));
  // Only the web row is out of range. The fast-path list fails as well, since that row has a
  // keyword and is among those it reads.
  EXPECT_FALSE(find_supervisor_by_domain(db, "web"));
  EXPECT_FALSE(list_fast_path_supervisors(db));
}

using PlannersTest = testing::CatalogueTest;

TEST_F(PlannersTest, FindsTheDomainPlannerUnderEitherName) {
  auto& db = start_empty();
  ASSERT_TRUE(create_planner(db, "Web planner", "d", "web_planner"));
  ASSERT_TRUE(create_planner(db, "Chat planner", "d", "chat"));
  struct Case {
    std::string domain;
    std::optional<std::string> name;
  };
  // A planner is found by the bare domain or by the domain with "_planner" appended: "web" reaches
  // the row stored as "web_planner", and "chat" the one stored as "chat". The full stored name
  // matches too.
  const std::vector<Case> cases = {
      {"web", "Web planner"}, {"chat", "Chat planner"}, {"files", std::nullopt}, {"web_planner", "Web planner"}};
  for (const auto& c : cases) {
    auto found = find_domain_planner(db, c.domain);
    ASSERT_TRUE(found) << c.domain << ": " << found.error().to_string();
    // Reduces the found planner to an optional name, so that one comparison covers both a wrong
    // planner and an unexpected or missing one.
    EXPECT_EQ(found->has_value() ? std::optional<std::string>((*found)->name) : std::nullopt, c.name) << c.domain;
  }
}

TEST_F(PlannersTest, ListByNameCreateUpdateDelete) {
  auto& db = start_empty();
  // The four share one domain, so planners, unlike supervisors, may repeat it. The names are
  // inserted out of order to leave the sorting to the list.
  for (const char* name : {"beta", "Alpha", "alpha", "Beta"}) ASSERT_TRUE(create_planner(db, name, "d", "web"));
  auto list = list_planners(db);
  ASSERT_TRUE(list) << list.error().to_string();
  std::vector<std::string> names;
  for (const auto& p : *list) names.push_back(p.name);
  // The sort is case-sensitive, with capitals before small letters: "Beta" precedes "alpha".
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "alpha", "beta"}));
  Planner p = list->front();
  EXPECT_EQ(p.version, "1.0.0");
  EXPECT_EQ(p.instructions, "");
  EXPECT_EQ(p.code, "");
  EXPECT_TRUE(p.model && !p.model->empty());

  // An empty optional is written as an absent description and must not leave the old text in
  // place.
  p.description = std::nullopt;
  p.instructions = "Plan in steps.";
  p.domain = "office";
  ASSERT_TRUE(update_planner(db, p));
  // The name was not edited, so "Alpha" still sorts first and front() is the same planner.
  const Planner again = list_planners(db)->front();
  EXPECT_FALSE(again.description);
  EXPECT_EQ(again.instructions, "Plan in steps.");
  EXPECT_EQ(again.domain, "office");

  ASSERT_TRUE(delete_planner(db, p.id));
  EXPECT_EQ(list_planners(db)->size(), 3u);
  // Deleting a planner that is already gone is an error naming the id, not a silent success.
  auto gone = delete_planner(db, p.id);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().to_string(), "planner " + std::to_string(p.id) + " does not exist");

  // A planner still named by agent_planners cannot go.
  const int64_t agent = *create_agent(db, "A", "d", "web");
  // With "Alpha" deleted, this is "Beta", the new first planner.
  const int64_t kept = list_planners(db)->front().id;
  // The link row refers to the planner, so the foreign key refuses the deletion. The caller gets
  // the database error instead of a dangling link.
  ASSERT_TRUE(exec("INSERT INTO agent_planners (planner_id, agent_id) VALUES (?, ?)", {kept, agent}));
  auto refused = delete_planner(db, kept);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "error returned from database: (19) FOREIGN KEY constraint failed (a record it refers to does not exist)");
}

}  // namespace
}  // namespace kelvarin
