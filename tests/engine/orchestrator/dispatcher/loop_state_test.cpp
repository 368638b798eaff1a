// Loop arithmetic and reading: the iteration budget and its extension, the model reply read as
// a tool call or a final answer, call signatures, repeat counting and feed-back texts.
#include <gtest/gtest.h>

#include "engine/orchestrator/dispatcher/tool_rows.h"

#include "engine/orchestrator/dispatcher/iteration_budget.h"
#include "engine/orchestrator/dispatcher/model_reply.h"
#include "engine/orchestrator/dispatcher/tool_call_guards.h"

using namespace kelvarin;
using kelvarin::testing::make_tool;
using kelvarin::testing::tools_named;
using namespace kelvarin::dispatcher;

// Exercises the arithmetic and text handling around the tool loop. Raw settings are resolved into
// an iteration budget that can later be extended up to a hard cap; a model reply is read as a tool
// call with normalised input or as no call; a call becomes a signature whose repeats are tracked;
// and override and result texts are built for the model to read next. The functions are called
// directly with literal values, so no model or tool is involved.
TEST(IterationBudget, ResolvesDefaultsAndBounds) {
  struct Case {
    int64_t max, timeout;
    std::optional<int64_t> cap;  // nullopt: the default for the raw max
    uint64_t want_max, want_cap, want_timeout;
  };
  // The maximum and the timeout are raised to at least 1, and the cap to at least the maximum: a
  // cap of 5 with a maximum of 10 becomes 10. The default cap is 30 for the small maxima and 75
  // for 25, while an explicit cap of 1 is kept and not lifted to 30.
  const Case cases[] = {
      {10, 45000, std::nullopt, 10, 30, 45000},
      {0, 0, std::nullopt, 1, 30, 1},
      {-3, -1, std::nullopt, 1, 30, 1},
      {1, 2, std::nullopt, 1, 30, 2},
      {25, 45000, std::nullopt, 25, 75, 45000},
      {10, 45000, 5, 10, 10, 45000},
      {1, 45000, 1, 1, 1, 45000},
  };
  for (const auto& c : cases) {
    const auto b = resolve_loop_budget(c.max, c.cap.value_or(default_hard_cap(c.max)), c.timeout);
    EXPECT_EQ(b.max_iterations, c.want_max) << c.max;
    EXPECT_EQ(b.hard_cap, c.want_cap) << c.max;
    EXPECT_EQ(b.tool_timeout_ms, c.want_timeout) << c.max;
  }
}

TEST(IterationBudget, Extension) {
  struct Case {
    uint64_t budget, cap, iteration;
    std::optional<uint64_t> raised;
  };
  // Iterations count from zero and the budget grows by 3 once at most two are left: with 10,
  // iteration 7 is too early and 8 gives 13, after which 9 no longer qualifies but 11 gives 16.
  // The cap limits the step, so 28 becomes 30 and not 31, and a budget already at the cap gives
  // nullopt.
  const Case cases[] = {
      {10, 30, 7, std::nullopt}, {10, 30, 8, 13},           {10, 30, 9, 13},
      {13, 30, 9, std::nullopt}, {13, 30, 11, 16},          {28, 30, 26, 30},
      {10, 11, 8, 11},           {10, 10, 9, std::nullopt}, {1, 30, 0, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(extended_budget(c.budget, c.cap, c.iteration), c.raised) << c.budget << " " << c.iteration;
}

TEST(ModelReply, ToolCallOrFinalAnswer) {
  struct Case {
    const char* reply;
    std::optional<std::string> tool;
    const char* input;  // compact normalised input
  };
  // Input written as a string is parsed when it holds JSON, so " 42 " becomes the number 42; other
  // text is wrapped under an "input" key. Members keep their written order, a missing input reads
  // as null, and an empty tool name still makes a call.
  const Case cases[] = {
      {R"({"tool":"charting","input":{"chart_type":"bar"}})", "charting", R"({"chart_type":"bar"})"},
      {R"({"tool":"os_tool"})", "os_tool", "null"},
      {R"({"tool":"os_tool","input":null})", "os_tool", "null"},
      {R"({"tool":"x","input":"{\"b\":1,\"a\":2}"})", "x", R"({"b":1,"a":2})"},
      {R"({"tool":"x","input":" 42 "})", "x", "42"},
      {R"({"tool":"x","input":"\"word\""})", "x", R"("word")"},
      {R"({"tool":"x","input":"open notepad"})", "x", R"({"input":"open notepad"})"},
      {R"({"tool":"","input":[1]})", "", "[1]"},
      // Small models' wrappings: fence, prose, reasoning, junk after, the call twice.
      {"```json\n{\"tool\":\"x\"}\n```", "x", "null"},
      {R"(Sure: {"tool":"x","input":"a"} hope that helps {)", "x", R"({"input":"a"})"},
      {"<think>maybe {\"tool\":\"no\"}</think>\n{\"tool\":\"yes\"}", "yes", "null"},
      {"I will call it.</think>{\"tool\":\"yes\"}", "yes", "null"},
      {R"({"tool":"first"}{"tool":"second"})", "first", "null"},
      {R"({"tool":"x","input":{"k":"}"}}</s>)", "x", R"({"k":"}"})"},
      // The first object decides: a final answer before a call, or a call nested in an answer, is no call.
      {R"({"status":"completed","summary":"done"} {"tool":"x"})", std::nullopt, ""},
      {R"(Done: {"status":"completed","evidence":[{"tool":"x"}]})", std::nullopt, ""},
      {R"({"tool":7})", std::nullopt, ""},
      // Any form of call, as direct chat reads it too; of a list, the first.
      {R"([{"tool":"x"}])", "x", "null"},
      {R"({"name":"search","arguments":{"query":"tide"}})", "search", R"({"query":"tide"})"},
      {"Looking it up.\n``json\n{\"name\":\"search\",\"arguments\":\"{\\\"q\\\":1}\"}\n``", "search", R"({"q":1})"},
      {R"({"tool":"x","status":"completed","summary":"done"})", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto call = read_tool_invocation(c.reply);
    // This must be an ASSERT: it guarantees that both sides agree on whether there is a call, so
    // past the next line both optionals hold a value and can be dereferenced.
    ASSERT_EQ(call.has_value(), c.tool.has_value()) << c.reply;
    if (!call) continue;
    EXPECT_EQ(call->tool, *c.tool);
    EXPECT_EQ(to_compact(call->input), c.input) << c.reply;
  }
  // The call keeps two forms of its input: the normalised one checked in the loop, and this one,
  // which is still the string the model wrote.
  auto written = read_tool_invocation(R"({"tool":"x","input":"{\"a\":1}"})");
  EXPECT_EQ(to_compact(written->written_input), R"("{\"a\":1}")");
}

TEST(ModelReply, Preview) {
  EXPECT_EQ(reply_preview(std::string(600, 'x')).size(), 500u);
  // The limit is 500 bytes, but the two-byte character starts at byte 500. Cutting there would
  // split it and leave invalid UTF-8, so the preview stops at 499.
  const std::string two_byte = std::string(499, 'x') + "\xc3\xa9" + "tail";
  EXPECT_EQ(reply_preview(two_byte).size(), 499u);
}

TEST(ToolCallGuards, SignatureAndRepeats) {
  EXPECT_EQ(call_signature("os_tool", Json::parse(R"({"action":"screenshot"})")),
            R"(os_tool::{"action":"screenshot"})");
  // Member order is part of the signature, so the same arguments in another order count as a
  // different call.
  EXPECT_NE(call_signature("x", Json::parse(R"({"a":1,"b":2})")), call_signature("x", Json::parse(R"({"b":2,"a":1})")));
  EXPECT_EQ(call_signature("x", nullptr), "x::null");

  // The tracker reports two separate things: note returns true just for a signature it has not
  // seen before, while repeat_count is the length of the current unbroken run. In A, A, B, A the
  // last A is therefore not new, yet its count is back to 1.
  RepeatTracker t;
  EXPECT_TRUE(t.note("A"));
  EXPECT_EQ(t.repeat_count, 1u);
  EXPECT_FALSE(t.note("A"));
  EXPECT_EQ(t.repeat_count, 2u);
  EXPECT_TRUE(t.note("B"));
  EXPECT_EQ(t.repeat_count, 1u);
  EXPECT_FALSE(t.note("A"));
  EXPECT_EQ(t.repeat_count, 1u);
}

TEST(ToolCallGuards, RepeatOverrideTexts) {
  const std::vector<Tool> web{make_tool("http_request"), make_tool("stealth_browse")};
  EXPECT_EQ(repeat_override_text("find prices", "", "http_request", web),
            "SYSTEM OVERRIDE: You have repeated the same tool call 'http_request' without making progress. Do NOT call "
            "'http_request' again with the same input. Switch strategy now by using 'stealth_browse' if it can "
            "advance the task, or return a final JSON result that explains the failure with evidence.");
  // No alternate is known for os_tool, so the text cannot name one and leaves the choice of
  // another tool to the model.
  EXPECT_EQ(repeat_override_text("find prices", "", "os_tool", web),
            "SYSTEM OVERRIDE: You have repeated the same tool call 'os_tool' without making progress. Do NOT call it "
            "again with the same input. Either choose a different tool or return a final JSON result that explains "
            "the failure with evidence.");
  // The monitoring wording takes precedence: the tool and list are the same as in the first case,
  // where stealth_browse was suggested, but here the model is held to the URL found in the goal.
  EXPECT_EQ(repeat_override_text("is https://goal.example up? check status", "check it", "http_request", web),
            "This is a monitoring task. Stop guessing alternate sites and verify the exact target URL "
            "'https://goal.example'. Prefer http_request with {\"url\":\"https://goal.example\",\"method\":\"GET\"} if "
            "available.");
  EXPECT_EQ(repeat_override_text("uptime of my shop", "", "http_request", web),
            "This is a monitoring task and no exact target URL is present. Do not guess unrelated sites. Either search "
            "once for the official status page or return a failed JSON result asking for the concrete website URL.");
}

TEST(ToolCallGuards, FeedbackBlocks) {
  std::string transcript = "PROMPT";
  // The second argument is a C string, so it becomes a JSON string and not an object, which is why
  // it appears quoted and escaped in the block. append_feedback adds the blank line, the brackets
  // and the closing "Next:" line; the empty output leaves the bracket directly after the header's
  // line break.
  append_feedback(transcript, result_block_body("t", "{\"a\":1}", ""), kResultNext);
  EXPECT_EQ(transcript,
            "PROMPT\n\n[RESULT for 't' (\"{\\\"a\\\":1}\"):\n]\n\nNext: Call another tool (JSON) or provide your final "
            "answer using the structured JSON result schema.");
  EXPECT_EQ(result_block_body("t", nullptr, "out"), "RESULT for 't' (null):\nout");
}
