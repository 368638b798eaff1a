// Micro-step lists from planner replies: the JSON path, the quoted-string scan, and the
// fallback to the task text.
#include <gtest/gtest.h>

#include "engine/orchestrator/micro_steps.h"

using namespace kelvarin;
using Steps = std::vector<std::string>;

// The rows fall on three paths. Strict JSON keeps strings as they are, even empty ones. Text that
// does not parse, often made so here by a trailing comma, goes to the quoted scan, which drops
// short pieces such as "Go" and pieces with braces. If nothing is left, the task itself is the
// single step.
TEST(MicroSteps, ReadsRepliesLeniently) {
  const struct {
    const char* name;
    std::string text;
    Steps expect;
  } cases[] = {
      {"array", R"(["Open Chrome","Search for cats in Chrome"])", {"Open Chrome", "Search for cats in Chrome"}},
      {"prose around",
       "Here are the steps:\n[\"Open Chrome\",\n \"Search for cats in Chrome\"]\nDone.",
       {"Open Chrome", "Search for cats in Chrome"}},
      {"inner array of object", R"({"steps":["Open app","Click play"]})", {"Open app", "Click play"}},
      {"non-strings skipped", R"(["Open app",5,null,"Click play"])", {"Open app", "Click play"}},
      {"empty string kept", R"(["","Open app"])", {"", "Open app"}},
      {"array of objects", R"([{"step":"Open app"}])", {"TASK"}},
      {"empty array", "[]", {"TASK"}},
      {"trailing comma", R"(["Open app","Click play",])", {"Open app", "Click play"}},
      {"trailing comma in object", R"([{"step":"Open app",}])", {"step", "Open app"}},
      {"short dropped", R"(["Go","Open app",])", {"Open app"}},
      {"braces dropped", R"(["Type {name}","Save file",])", {"Save file"}},
      {"single quotes", "['Open app','Click play']", {"TASK"}},
      {"plain sentence", "Just open the app", {"TASK"}},
      {"bare JSON string", R"("Open the app")", {"Open the app"}},
      {"escaped inner quotes", R"(["Say \"hi\" now"])", {"Say ", " now"}},
      {"all quotes escaped", R"([\"Open app\",\"Click play\"])", {"Open app", "Click play"}},
      {"tab escape on JSON path", R"(["a\tbcd"])", {"a\tbcd"}},
      {"raw line feed", "[\"Open\napp\"]", {"Open app"}},
      {"timed out", R"(["Planner timed out after 90000 ms"])", {"Planner timed out after 90000 ms"}},
      {"three-byte char dropped by scan",
       "[\"\xe6\x97\xa5\",\"\xe6\x97\xa5\xe6\x9c\xac\",]",
       {"\xe6\x97\xa5\xe6\x9c\xac"}},
      {"empty", "", {"TASK"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_micro_steps(c.text, "TASK"), c.expect) << c.name;
  // Even with no reply and no task the result holds one element, an empty string, so a caller does
  // not get an empty list.
  EXPECT_EQ(parse_micro_steps("", ""), Steps{""});
}

TEST(MicroSteps, QuotedScanIsLinearOnHostileInput) {
  // Long runs of quotes and backslashes must not make the scan slow or deep.
  std::string hostile;
  // Every third turn adds a lone backslash and the others an escaped quote, giving 333,333
  // characters with uneven runs of backslashes before the quotes.
  for (int i = 0; i < 200000; ++i) hostile += i % 3 ? "\\\"" : "\\";
  EXPECT_EQ(collect_quoted_steps(hostile).size() < 200000u, true);
  // A quote that is opened and not closed yields no step, however much text follows it.
  std::string unclosed = "\"" + std::string(500000, 'a');
  EXPECT_TRUE(collect_quoted_steps(unclosed).empty());
}
