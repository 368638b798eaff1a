// Which requests the routing step sends to the model: the classifier's direct chat stands for a
// greeting prefix or a request under 40 bytes, every other decision is put to the model, and
// nothing is asked without an orchestrator agent.
#include <gtest/gtest.h>

#include "engine/orchestrator/classifier.h"
#include "engine/orchestrator/orchestrator.h"
#include "engine/run_fixture.h"
#include "engine/tests_support.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
using namespace kelvarin::testing;

class Routing : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine();
    clear_catalogue();
    // An answer that is no decision: the classifier's decision stands, so only the asking shows.
    server_.add_rule(Json{{"path", "/api/chat"}, {"content", "no idea"}});
  }
  //! The decision for `query` and whether the model was asked for it.
  std::pair<OrchestrationDecision, bool> route(const std::string& query) {
    const size_t before = chats().size();
    RunInputs inputs;
    inputs.request_text = query;
    for (const auto& [name, domain] : agents_) {
      AgentInfo a;
      a.name = name;
      a.domain = domain;
      a.instructions = "RULES";
      inputs.agents.push_back(a);
    }
    RunState run(engine(), std::move(inputs), {});
    run.query = query;
    kelvarin::testing::LogCapture quiet;
    OrchestrationDecision d = decide_route(run);
    return {d, chats().size() > before};
  }
  std::vector<std::pair<std::string, std::string>> agents_;  //!< name and domain of each agent
};

TEST_F(Routing, ModelIsAskedUnlessTheClassifierSettlesTheRequest) {
  agents_ = {{"Chatter", "chat"}, {"Router", "orchestrator"}};
  const struct {
    const char* query;
    RouteKind heuristic;
    bool asked;
  } cases[] = {
      {"tell me a joke", RouteKind::DirectChat, false},                                        // short
      {"Please explain the history of Rome now!", RouteKind::DirectChat, false},               // 39 bytes
      {"Please explain the history of Rome now!!", RouteKind::DirectChat, true},               // 40 bytes
      {"hello there, could you explain this whole idea to me", RouteKind::DirectChat, false},  // greeting prefix
      {"Hey, would you mind explaining that idea once more in detail", RouteKind::DirectChat, false},
      {"Thanks!", RouteKind::MultiStep, true},
      {"take a screenshot of my desktop", RouteKind::SingleDomain, true},
  };
  for (const auto& c : cases) {
    const auto [decision, asked] = route(c.query);
    EXPECT_EQ(decision.route, c.heuristic) << c.query;
    EXPECT_EQ(asked, c.asked) << c.query;
  }
}

TEST_F(Routing, WithoutAnOrchestratorAgentTheClassifierDecidesAlone) {
  agents_ = {{"Chatter", "chat"}, {"Orchestrator", "Orchestrator"}};
  for (const char* query : {"Thanks!", "take a screenshot of my desktop", "Please explain the history of Rome now!!"})
    EXPECT_FALSE(route(query).second) << query;
  agents_.clear();
  EXPECT_FALSE(route("Thanks!").second);
}

TEST_F(Routing, DecisionShortcutsBeforeTheClassifier) {
  auto shortcut = [&](const std::string& query) {
    RunInputs inputs;
    inputs.request_text = query;
    RunState run(engine(), std::move(inputs), {});
    run.query = query;
    kelvarin::testing::LogCapture quiet;
    auto d = decision_shortcut(run);
    return d;
  };
  const int64_t open_tool = add_tool("notes", std::nullopt);  // no intent keywords: allows any text
  for (const auto& [domain, priority] : std::vector<std::pair<std::string, int>>{{"low", 5}, {"high", 10}, {"tie", 10}})
    link(add_supervisor(domain, std::nullopt, priority), add_agent(domain + " worker", domain, "W"), open_tool);
  const int64_t picky_agent = add_agent("Clerk", "clerk", "C");
  link(add_supervisor("picky", std::nullopt, 20), picky_agent, add_tool("sheets", "spreadsheet"));

  // a tool without intent words allows any text and so says nothing about what was confirmed: a
  // bare confirmation does not go to whichever supervisor ranks highest
  EXPECT_FALSE(shortcut("Yes please"));
  EXPECT_FALSE(shortcut("sure"));  // no confirmation

  // a keyword match comes first
  add_supervisor("billing", "invoice", 0);
  auto keyword = shortcut("ok, the invoice");
  ASSERT_TRUE(keyword);
  EXPECT_EQ(keyword->domain, "billing");
  EXPECT_EQ(keyword->reason, "Fast-path routing match found for domain: billing");

  // with no supervisor whose tool allows the text, the classifier decides
  exec("DELETE FROM supervisors WHERE domain IN ('low', 'high', 'tie')");
  EXPECT_FALSE(shortcut("ok"));
}

TEST_F(Routing, ModelDecisionIsReadOnlyWhereTheModelPlainlyWroteOne) {
  agents_ = {{"Chatter", "chat"}, {"Router", "orchestrator"}};
  const std::string query = "Please find the tide tables for Brest this week";
  const OrchestrationDecision heuristic = classify_request(query, db());
  ASSERT_NE(heuristic.domain, std::optional<std::string>("web"));
  const std::string decision =
      R"({"route":"single_domain","domain":"web","personality_mode":"operator","reason":"tides"})";
  const struct {
    const char* name;
    std::string reply;
    bool read;  // the model's decision stands; otherwise the classifier's
  } cases[] = {
      {"as asked", decision, true},
      {"trailing comma", R"({"route":"single_domain","domain":"web","personality_mode":"operator","reason":"tides",})",
       true},
      {"pretty-printed trailing comma",
       "{\n  \"route\": \"single_domain\",\n  \"domain\": \"web\",\n  \"personality_mode\": \"operator\",\n  "
       "\"reason\": \"tides\",\n}",
       true},
      {"after reasoning never closed", "<think>\nThe user wants tide tables, a web task.\n\n" + decision, false},
      {"fenced after reasoning never closed", "<think>\nA web task.\n```json\n" + decision + "\n```", false},
      {"after <thinking> never closed", "<thinking>\nA web task.\n" + decision, false},
      {"inside closed <thinking> only", "<thinking>\n" + decision + "\n</thinking>\nI am not sure.", false},
      {"before a stray closing tag", decision + "\n</thinking>\nI am not sure.", false},
      {"after closed <thinking>", "<thinking>A web task.</thinking>\n" + decision, true},
      {"inside reasoning never closed", "<think>\nMaybe " + decision + " would do, hmm", false},
      {"inside closed reasoning only", "<think>\nMaybe " + decision + "\n</think>\nI am not sure.", false},
      {"doubled",
       decision + "\n" + R"({"route":"direct_chat","domain":null,"personality_mode":"assistant","reason":"x"})", true},
      {"double-encoded", Json(decision).dump(), true},
  };
  for (const auto& c : cases) {
    server_.clear_rules();
    server_.add_rule(Json{{"path", "/api/chat"}, {"content", c.reply}});
    const auto [d, asked] = route(query);
    EXPECT_TRUE(asked) << c.name;
    if (c.read) {
      EXPECT_EQ(d.route, RouteKind::SingleDomain) << c.name;
      EXPECT_EQ(d.domain, std::optional<std::string>("web")) << c.name;
      EXPECT_EQ(d.reason, "tides") << c.name;
    } else {
      EXPECT_EQ(d.route, heuristic.route) << c.name;
      EXPECT_EQ(d.reason, heuristic.reason) << c.name;
    }
  }
}
