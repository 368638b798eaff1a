// The keyword classifier and the routing texts the model receives.
#include <gtest/gtest.h>

#include "engine/orchestrator/classifier.h"
#include "engine/orchestrator/orchestrator.h"
#include "support/text.h"

using namespace kelvarin;

// Checks how a request is sorted into direct chat, a single domain or several steps, and the fixed
// texts used when a model does the routing. classify_with_fast_path takes the query and an
// optional domain, and returns the route together with its domain, personality and reason. Rows
// differ in small ways on purpose, so that a change to one keyword rule or to the length limit
// breaks a particular row.
TEST(Classifier, Decisions) {
  using R = RouteKind;
  // 6 + 214 = 220 bytes is the first length that no longer counts as short; one byte less still
  // goes to direct chat.
  const std::string long_greeting = "hello " + std::string(214, 'x');   // 220 bytes
  const std::string short_greeting = "hello " + std::string(213, 'x');  // 219 bytes
  const std::string two_byte = "hi" + std::string(108, 'x') + "éé";     // 110 chars... check bytes below
  // A given fast path decides the route by itself: "hello" with web becomes SingleDomain.
  // Otherwise position matters too: "hi, open the settings" asks for an action, but "hi, keep the
  // door open" stays chat. An empty query falls through to MultiStep.
  const struct {
    std::string query;
    std::optional<std::string> fast_path;
    R route;
    std::optional<std::string> domain;
    std::string personality;
  } cases[] = {
      {"hello", std::nullopt, R::DirectChat, "chat", "assistant"},
      {"Explain the history of Rome", std::nullopt, R::DirectChat, "chat", "assistant"},
      {"they said something", std::nullopt, R::DirectChat, "chat", "assistant"},
      {"hi, please search for flights", std::nullopt, R::MultiStep, std::nullopt, "orchestrator"},
      {"hi, keep the door open", std::nullopt, R::DirectChat, "chat", "assistant"},
      {"hi, open the settings", std::nullopt, R::MultiStep, std::nullopt, "orchestrator"},
      {short_greeting, std::nullopt, R::DirectChat, "chat", "assistant"},
      {long_greeting, std::nullopt, R::MultiStep, std::nullopt, "orchestrator"},
      {"hello", std::string("web"), R::SingleDomain, "web", "operator"},
      {"anything", std::string("app"), R::SingleDomain, "app", "specialist"},
      {"anything", std::string("stealth"), R::SingleDomain, "stealth", "analyst"},
      {"anything", std::string("vision"), R::SingleDomain, "vision", "vision"},
      {"Take a screenshot of my desktop", std::nullopt, R::SingleDomain, "computer", "operator"},
      {"", std::nullopt, R::MultiStep, std::nullopt, "orchestrator"},
      {"Thanks!", std::nullopt, R::MultiStep, std::nullopt, "orchestrator"},
  };
  for (const auto& c : cases) {
    const auto d = classify_with_fast_path(c.query, c.fast_path);
    EXPECT_EQ(d.route, c.route) << c.query;
    EXPECT_EQ(d.domain, c.domain) << c.query;
    EXPECT_EQ(d.personality_mode, c.personality) << c.query;
  }
  // length counts bytes: 110 characters of a two-byte script are 220 bytes
  const std::string cyrillic_hi = "hi " + [] {
    std::string s;
    for (int i = 0; i < 108; ++i) s += "ж";
    return s;
  }() + "x";
  // 3 bytes for "hi ", 2 x 108 for the letters and 1 for the x make 220. Counted in characters it
  // would be 112 and pass as short, so this check guards the premise of the next one.
  ASSERT_GE(cyrillic_hi.size(), 220u);
  EXPECT_EQ(classify_with_fast_path(cyrillic_hi, std::nullopt).route, RouteKind::MultiStep);
  (void)two_byte;
}

TEST(Classifier, Reasons) {
  // The same "hello" as in the next check, so the different reason comes from the fast path alone.
  EXPECT_EQ(classify_with_fast_path("hello", "web").reason, "Request maps cleanly to a single operational domain.");
  EXPECT_EQ(classify_with_fast_path("hello", std::nullopt).reason,
            "Short informational request with no clear automation or tool need.");
  EXPECT_EQ(classify_with_fast_path("open chrome", std::nullopt).reason, "Request maps to a native computer action.");
  EXPECT_EQ(classify_with_fast_path("run tasks now", std::nullopt).reason,
            "Request appears to require orchestration or multi-step delegation.");
}

TEST(RoutingTexts, RulesAndRequest) {
  const std::string rules = routing_rules_text();
  // An exact length makes any edit to the prompt fail here, even one between the start and the end
  // checked below.
  EXPECT_EQ(text::char_count(rules), 739u);
  EXPECT_TRUE(text::starts_with(rules, "\n\nYou are the routing control layer for Kelvarin.\n"));
  EXPECT_TRUE(text::ends_with(rules, "- Use multi_step for compound or ambiguous tasks."));
  const auto lines = text::split(rules, "\n");
  EXPECT_EQ(lines[5].size(), 218u);  // the JSON shape line
  // An empty context is replaced by a sentence, so the section is never left blank.
  EXPECT_EQ(routing_request_text("q", ""),
            "USER_REQUEST:\nq\n\nRECENT_CONTEXT:\nNo recent context.\n\nReturn only JSON.");
  EXPECT_EQ(routing_request_text("q", "ctx"), "USER_REQUEST:\nq\n\nRECENT_CONTEXT:\nctx\n\nReturn only JSON.");
}
