// Routing decision and master plan: reading both forms, the route names, the exact error texts,
// and the compact writer.
#include "records/orchestration.h"

#include <gtest/gtest.h>

#include "records/read_case.h"

namespace kelvarin {
namespace {

OrchestrationDecision decision(RouteKind route, std::optional<std::string> domain, std::string mode,
                               std::string reason) {
  return OrchestrationDecision{route, std::move(domain), std::move(mode), std::move(reason)};
}

TEST(OrchestrationDecisionRead, AcceptedForms) {
  const auto compound = decision(RouteKind::MultiStep, std::nullopt, "orchestrator", "Compound task");
  struct Case {
    std::string text;
    OrchestrationDecision expected;
  } cases[] = {
      {R"({"route":"multi_step","domain":null,"personality_mode":"orchestrator","reason":"Compound task"})", compound},
      {R"({"route":"multi_step","personality_mode":"orchestrator","reason":"Compound task"})", compound},
      {R"( {"reason":"Compound task","confidence":0.9,"meta":{"a":[1]},"personality_mode":"orchestrator",)"
       R"("route":"multi_step"} )",
       compound},
      {R"({"route":{"direct_chat":null},"personality_mode":"assistant","reason":"hi"})",
       decision(RouteKind::DirectChat, std::nullopt, "assistant", "hi")},
      {R"({"route":"single_domain","domain":"null","personality_mode":"","reason":""})",
       decision(RouteKind::SingleDomain, "null", "", "")},
      {R"(["single_domain","web","operator","Needs the browser"])",
       decision(RouteKind::SingleDomain, "web", "operator", "Needs the browser")},
      {R"(["direct_chat",null,"Assistant","x"])", decision(RouteKind::DirectChat, std::nullopt, "Assistant", "x")},
  };
  for (const Case& c : cases) {
    auto r = read_orchestration_decision(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

TEST(OrchestrationDecisionRead, ErrorTexts) {
  const std::string unknown = ", expected one of `direct_chat`, `single_domain`, `multi_step`";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"route":"Multi_Step","personality_mode":"a","reason":"r"})",
       "unknown variant `Multi_Step`" + unknown + " at line 1 column 21"},
      {R"({"route":"multi-step","personality_mode":"a","reason":"r"})",
       "unknown variant `multi-step`" + unknown + " at line 1 column 21"},
      {R"({"route":"MULTI_STEP"})", "unknown variant `MULTI_STEP`" + unknown + " at line 1 column 21"},
      {R"({"route":{"direct_chat":true},"personality_mode":"a","reason":"r"})",
       "invalid type: boolean `true`, expected unit variant at line 1 column 28"},
      {R"({"route":{"direct_chat":null,"x":1},"personality_mode":"a","reason":"r"})",
       "expected value at line 1 column 29"},
      {R"({"route":null,"personality_mode":"a","reason":"r"})", "expected value at line 1 column 13"},
      {R"({"route":3,"personality_mode":"a","reason":"r"})", "expected value at line 1 column 10"},
      {R"({"personality_mode":"a","reason":"r"})", "missing field `route` at line 1 column 37"},
      {R"({"route":"direct_chat"})", "missing field `personality_mode` at line 1 column 23"},
      {R"({"route":"direct_chat","personality_mode":null,"reason":"r"})",
       "invalid type: null, expected a string at line 1 column 46"},
      {R"({"route":"direct_chat","domain":5,"personality_mode":"a","reason":"r"})",
       "invalid type: integer `5`, expected a string at line 1 column 33"},
      {R"({"route":"direct_chat","personality_mode":"a","reason":"r","reason":"r"})",
       "duplicate field `reason` at line 1 column 67"},
      {R"({"route":"direct_chat","domain":null,"domain":null,"personality_mode":"a","reason":"r"})",
       "duplicate field `domain` at line 1 column 45"},
      {R"(["single_domain","web","operator"])",
       "invalid length 3, expected struct OrchestrationDecision with 4 elements at line 1 column 34"},
      {R"(["single_domain","web","operator","r","x"])", "trailing characters at line 1 column 38"},
      {R"(Sure! {"route":"direct_chat","personality_mode":"a","reason":"r"})", "expected value at line 1 column 1"},
      {R"({"route":"direct_chat","personality_mode":"a","reason":"r"} Hope this helps)",
       "trailing characters at line 1 column 61"},
      {R"("direct_chat")",
       "invalid type: string \"direct_chat\", expected struct OrchestrationDecision at line 1 column 13"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    auto r = read_orchestration_decision(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error) << c.text;
  }
}

TEST(OrchestrationDecisionWrite, CompactAndRoundTrips) {
  EXPECT_EQ(write_orchestration_decision(decision(RouteKind::DirectChat, std::nullopt, "assistant", "Greeting")),
            R"({"route":"direct_chat","domain":null,"personality_mode":"assistant","reason":"Greeting"})");
  const auto tricky = decision(RouteKind::MultiStep, "web", "analyst", "line\n\"quoted\" café 🚀");
  EXPECT_EQ(write_orchestration_decision(tricky),
            R"({"route":"multi_step","domain":"web","personality_mode":"analyst","reason":"line\n\"quoted\" café 🚀"})");
  for (const auto& d : {tricky, decision(RouteKind::SingleDomain, std::nullopt, "", "")}) {
    auto back = read_orchestration_decision(write_orchestration_decision(d));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, d);
  }
}

TEST(RouteKindNames, JsonAndDisplayForms) {
  EXPECT_EQ(write_route_kind(RouteKind::DirectChat), "direct_chat");
  EXPECT_EQ(write_route_kind(RouteKind::SingleDomain), "single_domain");
  EXPECT_EQ(write_route_kind(RouteKind::MultiStep), "multi_step");
  EXPECT_EQ(route_kind_display_name(RouteKind::DirectChat), "DirectChat");
  EXPECT_EQ(route_kind_display_name(RouteKind::SingleDomain), "SingleDomain");
  EXPECT_EQ(route_kind_display_name(RouteKind::MultiStep), "MultiStep");
}

TEST(MacroTaskList, Reading) {
  struct Case {
    std::string text;
    std::vector<MacroTask> expected;
    std::string error;  // empty when the read succeeds
  } cases[] = {
      {R"([{"domain":"web","task":"Find prices"},{"task":"Chart them","domain":"office","n":1}])",
       {{"web", "Find prices"}, {"office", "Chart them"}},
       ""},
      {" [] \n", {}, ""},
      {R"([["web","a"],{"domain":"desktop","task":"b"}])", {{"web", "a"}, {"desktop", "b"}}, ""},
      {R"([{"domain":"web","task":"a"},{"domain":"web"}])", {}, "missing field `task` at line 1 column 45"},
      {R"([{"task":"a"}])", {}, "missing field `domain` at line 1 column 13"},
      {R"([{"domain":"web","task":"a"},"desktop"])",
       {},
       "invalid type: string \"desktop\", expected struct MacroTask at line 1 column 38"},
      {R"([["web"]])", {}, "invalid length 1, expected struct MacroTask with 2 elements at line 1 column 8"},
      {R"({"domain":"web","task":"a"})", {}, "invalid type: map, expected a sequence at line 1 column 1"},
      {R"([{"domain":"web","task":"a"},])", {}, "trailing comma at line 1 column 30"},
      {R"([{"domain":"web","task":"a","task":"b"}])", {}, "duplicate field `task` at line 1 column 34"},
      {R"([] and more)", {}, "trailing characters at line 1 column 4"},
  };
  for (const Case& c : cases) {
    testing::expect_read(read_macro_task_list(c.text), c.text, c.error.empty() ? &c.expected : nullptr, c.error);
  }
}

}  // namespace
}  // namespace kelvarin
