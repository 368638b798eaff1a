// Reading a master plan and a step list from a planner's reply: valid replies are read as written
// (escaped quotes survive), the lenient repair serves only what strict reading cannot, and an
// unreadable or empty plan becomes one chat task carrying the query.
#include <gtest/gtest.h>

#include "engine/orchestrator/master_plan.h"
#include "engine/orchestrator/planned_road.h"
#include "engine/tests_support.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
using Tasks = std::vector<MacroTask>;
using Strings = std::vector<std::string>;

TEST(MasterPlanReading, ReadsValidPlansAsWrittenAndFallsBackOtherwise) {
  // This is the plan expected whenever a reply yields no task: one chat task with the query
  // unchanged.
  const Tasks chat_fallback = {{"chat", "the query"}};
  struct Case {
    const char* name;
    std::string reply;
    Tasks expected;
    bool warns;
  };
  // The first usable array wins: a second plan or a later `[1]` is ignored, and brackets inside
  // reasoning are not taken for a plan. A reply whose quotes are all escaped is not valid JSON and
  // needs the repair, yet it still counts as read, so it logs no warning. An item with a domain
  // but no task is not usable.
  const std::vector<Case> cases = {
      {"plain array",
       R"([{"domain":"stealth","task":"Research X"},{"domain":"chat","task":"Summarise X"}])",
       {{"stealth", "Research X"}, {"chat", "Summarise X"}},
       false},
      {"escaped quote inside a task survives",
       R"([{"domain":"web","task":"Search for \"cats\""}])",
       {{"web", "Search for \"cats\""}},
       false},
      {"fenced block with prose",
       "Sure.\n```json\n[\n {\"domain\":\"web\",\n  \"task\":\"Say \\\"hi\\\"\"}\n]\n```\nDone.",
       {{"web", "Say \"hi\""}},
       false},
      {"array inside an object", R"({"plan":[{"domain":"web","task":"a"}]})", {{"web", "a"}}, false},
      {"item as a pair of strings", R"([["web","Open the project page"]])", {{"web", "Open the project page"}}, false},
      {"all quotes escaped: the repair reads it", R"([{\"domain\":\"web\",\"task\":\"a\"}])", {{"web", "a"}}, false},
      {"empty plan falls back", "[]", chat_fallback, true},
      {"prose falls back", "I cannot plan this.", chat_fallback, true},
      {"item without task falls back", R"([{"domain":"web"}])", chat_fallback, true},
      // Small models' wrappings: prose and junk around it, the plan twice, brackets in the reasoning.
      {"two arrays with prose between: the first plan",
       R"([{"domain":"web","task":"a"}] and [1])",
       {{"web", "a"}},
       false},
      {"the plan twice", R"([{"domain":"web","task":"a"}][{"domain":"chat","task":"b"}])", {{"web", "a"}}, false},
      {"reasoning with brackets",
       "<think>Domains [web, chat]; maybe [x]</think>\n[{\"domain\":\"chat\",\"task\":\"b\"}]",
       {{"chat", "b"}},
       false},
      {"stray closing tag", "I pick [web].</think>[{\"domain\":\"web\",\"task\":\"a\"}] ok", {{"web", "a"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture lives for one round, so each case sees its own log and no warning from an
    // earlier one.
    kelvarin::testing::LogCapture logged;
    const Tasks plan = parse_master_plan(c.reply, "the query");
    const std::string out = logged.text();
    EXPECT_EQ(plan, c.expected);
    // The warning has to open the log, because `find` must return 0. The cause that follows is
    // left open here, since it depends on the reply.
    EXPECT_EQ(out.find("⚠️ Failed to parse master planner JSON: ") == 0, c.warns) << out;
    if (c.warns) {
      EXPECT_TRUE(text::ends_with(out, ". Routing raw query to 'chat' as fallback.\n")) << out;
    }
  }
}

TEST(MasterPlanReading, EmptyPlanWarningNamesTheCause) {
  kelvarin::testing::LogCapture logged;
  // The surrounding blanks do not matter: the reply is read as a valid but empty array. The
  // warning therefore says that the plan holds no task instead of reporting a syntax error.
  parse_master_plan("  []  ", "q");
  EXPECT_EQ(
      logged.text(),
      "⚠️ Failed to parse master planner JSON: the plan holds no task. Routing raw query to 'chat' as fallback.\n");
}

TEST(StepListReading, ReadsValidListsAsWrittenBeforeTheLenientReader) {
  struct Case {
    const char* name;
    std::string reply;
    Strings expected;
  };
  // Readers are tried from strict to lenient, and the task itself is the last resort. The trailing
  // comma in `["Open app", "Click play",]` makes the array invalid JSON, so the two quoted strings
  // are picked out by scanning. That scan must not reach into other objects: the tool call
  // contains `["ctrl","l"]`, which would otherwise become two steps. An object is accepted when it
  // holds the list under a key such as `steps`.
  const std::vector<Case> cases = {
      {"plain array", R"(["Open app", "Click play"])", {"Open app", "Click play"}},
      {"escaped quote survives", R"(["Search for \"cats\"", "Read"])", {"Search for \"cats\"", "Read"}},
      {"fenced", "```json\n[\"Say \\\"hi\\\" now\"]\n```", {"Say \"hi\" now"}},
      {"prose around", R"(Here are the steps: ["Open app", "Click \"play\""] Done.)", {"Open app", "Click \"play\""}},
      {"all quotes escaped: the lenient reader", R"([\"Open app\", \"Click play\"])", {"Open app", "Click play"}},
      {"trailing comma: the quote scan", R"(["Open app", "Click play",])", {"Open app", "Click play"}},
      {"array without strings gives the task", R"([{"step":"Open app"}])", {"the task"}},
      {"nothing usable gives the task", "no steps here", {"the task"}},
      {"reasoning with a bracket",
       "<think>Try [this] first</think>\n[\"Open app\", \"Click play\"]",
       {"Open app", "Click play"}},
      {"list under a key", R"({"steps": ["Open app", "Click play"]})", {"Open app", "Click play"}},
      // Quoted strings of an object that is no step list never become steps.
      {"function-call envelope",
       R"({"name":"os_tool","arguments":{"action":"click","keys":["ctrl","l"]}})",
       {"the task"}},
      {"API envelope",
       R"({"model":"qwen","message":{"role":"assistant","content":"Open the app"},"done":true})",
       {"the task"}},
      {"greeting", R"({"response": "Hello there! How can I help you today?"})", {"the task"}},
      {"broken envelope", R"(Calling: {"name": "os_tool", "arguments": {"action": "click",)", {"the task"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result always has at least one step in these cases, since an unusable reply gives back
    // the task as a single step.
    EXPECT_EQ(read_step_list(c.reply, "the task"), c.expected);
  }
}

TEST(ReportStyle, OnlyTheExactLowerCaseNamesChooseTheirInstruction) {
  // This is the fallback wording, shared by an unknown style and a missing one.
  const std::string detailed =
      "Provide a clear, detailed response to the user. Include all relevant evidence and research findings clearly.";
  EXPECT_EQ(report_style_instruction("concise"),
            "Provide an extremely brief, one-sentence summary of the findings. Ignore minor details.");
  EXPECT_EQ(report_style_instruction("narrative"),
            "Provide a conversational, narrative-driven response. Explain the context and findings as a story.");
  // A capital letter is enough to miss the style, so "Concise" asks for the detailed answer, the
  // opposite of the short one.
  EXPECT_EQ(report_style_instruction("Concise"), detailed);
  EXPECT_EQ(report_style_instruction(std::nullopt), detailed);
}
