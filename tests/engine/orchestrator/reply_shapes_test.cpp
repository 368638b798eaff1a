// What each reader of a model reply acts on, for the shapes small local models really send:
// reasoning ("<think>" or "<thinking>", closed, never closed, stray tags) is never read for a
// call, plan or step; an answer written after reasoning that is never closed may only be shown;
// of a doubled value the first counts, and a list written twice over in one array is read once;
// a double-encoded value is decoded once; a trailing comma before a closer is mended; quoted
// words in prose are no steps; a tool call, its markup or an API envelope is no answer. One table
// per call point (the routing decision is in routing_test.cpp, direct chat in run_test.cpp, the
// title in chat_message_test.cpp).
#include <gtest/gtest.h>

#include "engine/orchestrator/dispatcher/model_reply.h"
#include "engine/orchestrator/dispatcher/result_parsing.h"
#include "engine/orchestrator/master_plan.h"
#include "engine/orchestrator/planned_road.h"
#include "engine/real_replies.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
using namespace kelvarin::testing;
using Strings = std::vector<std::string>;

// Runs read_tool_invocation on each reply and compares the tool name it finds. Position decides
// which call counts. Two calls with only a newline between them give the first, web_search; a call
// weighed in prose and followed by one that ends the reply gives the last, audit_mark. A lone call
// inside prose still counts, but an example call followed by a status object gives none.
TEST(ReplyShapes, ToolCall) {
  const struct {
    // Every row goes through the same EXPECT line, so this text, streamed on a failure, is what
    // tells which row broke.
    const char* name;
    std::string reply;
    // std::nullopt means that no call may be read from the reply, which differs from a call with
    // an empty tool name. In the row encoded twice, one decoding leaves a JSON string rather than
    // an object, so nothing is expected.
    std::optional<std::string> tool;
  } cases[] = {
      {"call inside reasoning never closed",
       "<think>\nOkay, maybe I should call {\"tool\":\"http_request\",\"input\":{\"url\":\"https://tides.example\"}} "
       "hmm",
       std::nullopt},
      {"call inside reasoning never closed, at its end",
       "<think>\nOkay, maybe I should call {\"tool\":\"http_request\"}", std::nullopt},
      {"call inside closed reasoning, prose after",
       "<think>\nI could call {\"tool\":\"http_request\"}\n</think>\nHigh tide is at 14:05.", std::nullopt},
      {"call on its own line after reasoning never closed",
       "<think>\nThe table is on the tide "
       "site.\n{\"tool\":\"http_request\",\"input\":{\"url\":\"https://tides.example\"}}\n",
       std::nullopt},
      {"fenced call after reasoning never closed",
       "<think>\nThe user wants a mark. I will call the tool.\n```json\n{\"tool\":\"audit_mark\",\"input\":{}}\n```",
       std::nullopt},
      {"call inside closed <thinking>, prose after",
       "<thinking>\n{\"tool\":\"audit_mark\",\"input\":{}}\n</thinking>\nHigh tide is at 14:05.", std::nullopt},
      {"call on its own line after <thinking> never closed",
       "<thinking>\nI will call the tool.\n{\"tool\":\"audit_mark\",\"input\":{}}", std::nullopt},
      {"call before a stray closing tag", "{\"tool\":\"audit_mark\",\"input\":{}}\n</thinking>\nNo tool is needed.",
       std::nullopt},
      {"call after closed <thinking>", "<thinking>A mark is asked.</thinking>\n{\"tool\":\"audit_mark\",\"input\":{}}",
       "audit_mark"},
      {"trailing commas", R"({"tool":"http_request","input":{"url":"https://tides.example",},})", "http_request"},
      {"double-encoded", R"("{\"tool\":\"http_request\",\"input\":{\"url\":\"https://tides.example\"}}")",
       "http_request"},
      {"encoded twice is decoded once only", R"("\"{\\\"tool\\\":\\\"http_request\\\"}\"")", std::nullopt},
      {"doubled", "{\"tool\":\"web_search\"}\n{\"tool\":\"http_request\"}", "web_search"},
      {"a tag inside a string of a whole call", R"({"tool":"notes","input":{"text":"<think> is a tag"}})", "notes"},
      {"call in the Thinking... form, prose after",
       "Thinking...\n{\"tool\":\"audit_mark\",\"input\":{}}\n...done thinking.\n\nHigh tide is at 14:05.",
       std::nullopt},
      {"call in escaped tags, prose after",
       "\\u003cthink\\u003e{\"tool\":\"audit_mark\",\"input\":{}}\\u003c/think\\u003eHigh tide is at 14:05.",
       std::nullopt},
      {"call after the Thinking... form",
       "Thinking...\nA mark is asked.\n...done thinking.\n\n{\"tool\":\"audit_mark\",\"input\":{}}", "audit_mark"},
      {"an example call, then a final answer",
       "You could use audit_mark like this: {\"tool\":\"audit_mark\",\"input\":{}}. Nothing is needed.\n"
       "{\"status\":\"completed\",\"summary\":\"Nothing to mark.\"}",
       std::nullopt},
      {"the lone call wrapped in prose", "I will mark it: {\"tool\":\"audit_mark\",\"input\":{}} now.", "audit_mark"},
      {"a call weighed in untagged thinking, then the call that ends the reply",
       "Okay, {\"tool\":\"web_search\",\"input\":{}} is one option. Alright.\n\n{\"tool\":\"audit_mark\",\"input\":{}}",
       "audit_mark"},
  };
  // EXPECT_EQ does not stop the test, so one failing row still lets the later rows run and report.
  for (const auto& c : cases) {
    const auto call = dispatcher::read_tool_invocation(c.reply);
    // The explicit std::optional<std::string> is needed because a plain string and std::nullopt
    // have no common type for the conditional. Comparing optionals covers a missing call, an
    // unwanted call and a wrong name in one check.
    EXPECT_EQ(call ? std::optional<std::string>(call->tool) : std::nullopt, c.tool) << c.name;
  }
  // The table compares names only, so this line checks that the arguments survive the mending of a
  // trailing comma too: {"url":"u",} has to come out as {"url":"u"}, with nothing lost or added.
  EXPECT_EQ(to_compact(dispatcher::read_tool_invocation(R"({"tool":"x","input":{"url":"u",}})")->input),
            R"({"url":"u"})");
}

// Three outcomes are told apart. A readable status object gives its own fields, even after
// reasoning that is never closed, as long as it ends the reply; with "hmm" after it, it counts as
// reasoning and the result is a failure. Prose left once reasoning is removed becomes a completed
// summary. A tool call or an API envelope becomes a failure with a fixed text, so it is never
// shown as the answer.
TEST(ReplyShapes, SupervisorAnswer) {
  // Compared with the summary word for word, as is the envelope text below, so rewording either
  // message in the parser means changing it here as well.
  const std::string kToolCallText = "The model answered with a tool call instead of a reply.";
  const std::string kEnvelopeText = "The model answered with a whole API response instead of a reply.";
  const struct {
    const char* name;
    std::string reply;
    std::string status, summary;
    Strings evidence;
    // True in the rows where plain prose is taken as a completed answer; there the parser has to
    // log something. Rows with a readable status object, and rows that fail with a fixed text,
    // have to stay silent.
    bool best_effort;
  } cases[] = {
      {"double-encoded failure",
       R"("{\"status\":\"failed\",\"summary\":\"The tide site did not answer.\",\"evidence\":[]}")",
       "failed",
       "The tide site did not answer.",
       {},
       false},
      {"trailing comma",
       R"({"status":"completed","summary":"High tide at 14:05.","evidence":["https://tides.example"],})",
       "completed",
       "High tide at 14:05.",
       {"https://tides.example"},
       false},
      {"pretty-printed trailing comma",
       "{\n  \"status\": \"completed\",\n  \"summary\": \"High tide at 14:05.\",\n  \"evidence\": [\n    "
       "\"https://tides.example\",\n  ],\n}",
       "completed",
       "High tide at 14:05.",
       {"https://tides.example"},
       false},
      {"cut off after a comma",
       R"({"status":"failed","summary":"No route to the site","evidence":["https://tides.example",)",
       "failed",
       "No route to the site",
       {"https://tides.example"},
       false},
      {"answer after reasoning never closed",
       "<think>\nThe table says 14:05.\n{\"status\":\"completed\",\"summary\":\"High tide at 14:05.\"}",
       "completed",
       "High tide at 14:05.",
       {},
       false},
      {"fenced answer after reasoning never closed",
       "<think>\nThe table says 14:05.\n```json\n{\"status\":\"completed\",\"summary\":\"High tide at 14:05.\"}\n```",
       "completed",
       "High tide at 14:05.",
       {},
       false},
      {"answer inside reasoning never closed",
       "<think>\nMaybe {\"status\":\"completed\",\"summary\":\"Done\"} hmm",
       "failed",
       "Empty response from supervisor.",
       {},
       false},
      {"status and sources inside reasoning",
       "<think>\nIf it breaks I write \"status\":\"failed\" with \"url\":\"https://wrong.example\"\n</think>\nHigh "
       "tide is at 14:05.",
       "completed",
       "High tide is at 14:05.",
       {},
       true},
      {"doubled",
       R"({"status":"failed","summary":"one"} {"status":"completed","summary":"two"})",
       "failed",
       "one",
       {},
       false},
      {"tool call in markup", kCallInMarkup, "failed", kToolCallText, {}, false},
      {"tool call in the content", kCallInContent, "failed", kToolCallText, {}, false},
      {"call after reasoning never closed",
       "<think>\nThe user wants a mark. I will call the tool.\n{\"tool\":\"audit_mark\",\"input\":{\"note\":\"x\"}}",
       "failed",
       kToolCallText,
       {},
       false},
      {"API envelope", kApiEnvelope, "failed", kEnvelopeText, {}, false},
      {"chatcmpl envelope", kChatCompletionEnvelope, "failed", kEnvelopeText, {}, false},
      {"fenced call after reasoning never closed",
       "<think>\nI will call the tool.\n```json\n{\"tool\":\"audit_mark\",\"input\":{\"note\":\"x\"}}\n```",
       "failed",
       kToolCallText,
       {},
       false},
      {"call after <thinking> never closed",
       "<thinking>\nI will call the tool.\n{\"tool\":\"audit_mark\",\"input\":{\"note\":\"x\"}}",
       "failed",
       kToolCallText,
       {},
       false},
      {"call before a stray closing tag, prose after",
       "{\"tool\":\"audit_mark\",\"input\":{}}\n</thinking>\nHigh tide is at 14:05.",
       "completed",
       "High tide is at 14:05.",
       {},
       true},
      {"answer inside closed <thinking>, prose after",
       "<thinking>\n{\"status\":\"failed\",\"summary\":\"draft\"}\n</thinking>\nHigh tide is at 14:05.",
       "completed",
       "High tide is at 14:05.",
       {},
       true},
  };
  for (const auto& c : cases) {
    // Created afresh for each row and before the parse, so the text read from it belongs to this
    // row alone.
    kelvarin::testing::LogCapture logged;
    // The second argument is false for every row, so this table fixes nothing about the behaviour
    // with true.
    const SupervisorResult r = parse_supervisor_result(c.reply, false);
    // Taken straight after the parse, so nothing printed by the checks below can be counted as the
    // parser's own output.
    const std::string out = logged.text();
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.summary, c.summary) << c.name;
    EXPECT_EQ(r.evidence, c.evidence) << c.name;
    // The reply has to be kept unchanged whatever was made of it, including when the summary is a
    // fixed failure text or comes from a decoded or mended value.
    EXPECT_EQ(r.raw_response, c.reply) << c.name;
    // Only the presence of log output is checked, not its wording; the captured text is added to
    // the message to show what was logged. A new log line on an ordinary path of the parser would
    // break the rows that expect false.
    EXPECT_EQ(!out.empty(), c.best_effort) << c.name << ": " << out;
  }
}

// A reply gives either its own tasks or the fallback plan. Two arrays side by side give the first
// one, while an array weighed in untagged prose loses to the array that ends the reply. Unlike a
// supervisor answer, a plan that follows reasoning never closed is not used, even when it is whole
// and ends the reply.
TEST(ReplyShapes, MasterPlan) {
  const std::vector<MacroTask> web = {{"web", "Find the tide tables"}};
  // What the parser has to return when no plan may be read: one task for the chat domain that
  // carries the user's query. The text has to match the second argument passed to
  // parse_master_plan in the loop.
  const std::vector<MacroTask> fallback = {{"chat", "the query"}};
  const struct {
    const char* name;
    std::string reply;
    // Vectors are compared by size, order and content, so a surplus or swapped task fails the row.
    // For the list repeated whole, web, chat, web, chat has to shrink to web, chat.
    std::vector<MacroTask> plan;
  } cases[] = {
      {"trailing comma in the item", R"([{"domain":"web","task":"Find the tide tables",}])", web},
      {"trailing comma in the list", "[\n  {\"domain\": \"web\", \"task\": \"Find the tide tables\"},\n]", web},
      {"plan after reasoning never closed",
       "<think>\nOne web task is enough.\n[{\"domain\":\"web\",\"task\":\"Find the tide tables\"}]", fallback},
      {"plan inside closed <thinking>, prose after",
       "<thinking>\n[{\"domain\":\"web\",\"task\":\"Find the tide tables\"}]\n</thinking>\nI will look it up.",
       fallback},
      {"plan repeated whole in one list",
       R"([{"domain":"web","task":"Find the tide tables"},{"domain":"chat","task":"Sum up"},)"
       R"({"domain":"web","task":"Find the tide tables"},{"domain":"chat","task":"Sum up"}])",
       {{"web", "Find the tide tables"}, {"chat", "Sum up"}}},
      {"fenced plan after reasoning never closed",
       "<think>\nOne web task.\n```json\n[{\"domain\":\"web\",\"task\":\"Find the tide tables\"}]\n```", fallback},
      {"plan after <thinking> never closed",
       "<thinking>\nOne web task.\n[{\"domain\":\"web\",\"task\":\"Find the tide tables\"}]", fallback},
      {"plan before a stray closing tag",
       "[{\"domain\":\"web\",\"task\":\"Find the tide tables\"}]\n</thinking>\nI will look it up.", fallback},
      {"plan inside reasoning never closed",
       "<think>\nMaybe [{\"domain\":\"web\",\"task\":\"Find the tide tables\"}] or not", fallback},
      {"doubled", R"([{"domain":"web","task":"Find the tide tables"}] [{"domain":"chat","task":"x"}])", web},
      {"plan weighed in untagged thinking",
       "Okay, [{\"domain\":\"chat\",\"task\":\"x\"}] is one option. Alright.\n\n"
       "[{\"domain\":\"web\",\"task\":\"Find the tide tables\"}]",
       web},
      {"double-encoded with an escaped quote",
       R"("[{\"domain\":\"web\",\"task\":\"Find the \\\"tide\\\" tables\"}]")",
       {{"web", "Find the \"tide\" tables"}}},
  };
  for (const auto& c : cases) {
    // Holds whatever the parser logs for this row. The text is not read, so logging is no part of
    // what this table checks, unlike in the supervisor table.
    kelvarin::testing::LogCapture quiet;
    EXPECT_EQ(parse_master_plan(c.reply, "the query"), c.plan) << c.name;
  }
}

// Checks both the reading of a proper array and the scan that rescues a broken one. In the cut-off
// row "ocean tides" stands before the bracket and is no step, "Open the tide site" is complete and
// is kept, and "Read the tab" has no closing quote and is dropped, which leaves one step.
TEST(ReplyShapes, MicroSteps) {
  const Strings two = {"Open the tide site", "Read the table"};
  // The fallback: when no step may be read, the task given as the second argument comes back as
  // the only step, so the list is not empty.
  const Strings task = {"the task"};
  const struct {
    const char* name;
    std::string reply;
    // A whole repeat is removed however often it occurs: nine entries that run through the same
    // three steps three times have to come back as three.
    Strings steps;
  } cases[] = {
      {"doubled", R"(["Open the tide site", "Read the table"] ["Open the tide site", "Read the table"])", two},
      {"doubled with escaped quotes",
       R"(["Say \"hi\" there", "Read the table"] ["Say \"hi\" there", "Read the table"])",
       {"Say \"hi\" there", "Read the table"}},
      {"quoted words in prose",
       R"(Okay, the user asked about "ocean tides". I think "Summarize the moon" is one step.)", task},
      {"quoted words before a cut-off list",
       R"(I think "ocean tides" fits: ["Open the tide site", "Read the tab)",
       {"Open the tide site"}},
      {"list after reasoning never closed", "<think>\nTwo steps will do.\n[\"Open the tide site\", \"Read the table\"]",
       task},
      {"list inside closed <thinking>, prose after",
       "<thinking>\n[\"Open the tide site\", \"Read the table\"]\n</thinking>\nThat is all.", task},
      {"list repeated whole in one array",
       R"(["Open the tide site","Read the table","Open the tide site","Read the table"])", two},
      {"list repeated whole three times",
       R"(["a tab","b tab","c tab","a tab","b tab","c tab","a tab","b tab","c tab"])",
       {"a tab", "b tab", "c tab"}},
      {"fenced list after reasoning never closed",
       "<think>\nTwo steps.\n```json\n[\"Open the tide site\", \"Read the table\"]\n```", task},
      {"list after <thinking> never closed", "<thinking>\nTwo steps.\n[\"Open the tide site\", \"Read the table\"]",
       task},
      {"list before a stray closing tag", "[\"Open the tide site\", \"Read the table\"]\n</thinking>\nThat is all.",
       task},
      {"steps inside reasoning never closed", "<think>\nFirst \"Open the tide site\", then \"Read the table\"", task},
      {"double-encoded", R"("[\"Open the tide site\",\"Read the table\"]")", two},
      {"steps weighed in untagged thinking",
       "Okay, [\"Summarize the moon\"] would do. Alright.\n\n[\"Open the tide site\", \"Read the table\"]", two},
      // the scan still serves a broken list and a lone string
      {"broken list", R"(["Open the tide site", "Read the table",])", two},
      {"lone string", R"("Open the tide site")", {"Open the tide site"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_step_list(c.reply, "the task"), c.steps) << c.name;
}

// Only a list written over whole is read once: a step the model repeats in a row, or a list that
// comes back to an earlier step, is what it asked for.
TEST(ReplyShapes, StepsRepeatedOnPurposeStay) {
  // These rows mark the limit of removing repeats. Two "press Tab" entries could be seen as a
  // one-step list written twice, yet both stay, so a block made of one repeated step does not
  // count as a list written over. In the pairs row the halves differ, Tab Tab against 5 5, and in
  // the row that returns to an earlier step no block repeats whole.
  const struct {
    const char* name;
    std::string reply;
    Strings steps;
  } cases[] = {
      {"twice in a row", R"(["press Tab","press Tab"])", {"press Tab", "press Tab"}},
      {"five times in a row", R"(["press Tab","press Tab","press Tab","press Tab","press Tab"])",
       Strings(5, "press Tab")},
      {"back to an earlier step", R"(["press Tab","type 5","press Tab"])", {"press Tab", "type 5", "press Tab"}},
      {"pairs in a row",
       R"(["press Tab","press Tab","type 5","type 5"])",
       {"press Tab", "press Tab", "type 5", "type 5"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_step_list(c.reply, "the task"), c.steps) << c.name;
  // The same limit for plans: two equal tasks in a row both stay, whereas a pair of different
  // tasks written twice is cut to one pair in the MasterPlan table.
  const std::vector<MacroTask> twice = {{"web", "Find the tide tables"}, {"web", "Find the tide tables"}};
  kelvarin::testing::LogCapture quiet;
  // The two raw literals join into one array with two items, so this is a repeat inside a single
  // list and not two lists side by side.
  EXPECT_EQ(parse_master_plan(R"([{"domain":"web","task":"Find the tide tables"},)"
                              R"({"domain":"web","task":"Find the tide tables"}])",
                              "the query"),
            twice);
}

// Decides whether a reply may be shown as the final text. The shape of the whole reply counts, not
// its first character: "[1] High tide" and "{Brest} High tide" are kept though they open with a
// bracket, while a JSON list is refused. A fenced example after prose stays in the answer with its
// fence, but a fence that holds only an envelope is refused.
TEST(ReplyShapes, Synthesis) {
  const struct {
    const char* name;
    // Some rows are built at run time from kApiEnvelope. The cut row takes at most its first 120
    // characters, so it tests a cut only while the envelope is longer than that.
    std::string reply;
    // std::nullopt means there is nothing fit to show. It is also expected for a double-encoded
    // status object and for an example call followed by a result, so a summary inside such an
    // object is not pulled out here.
    std::optional<std::string> answer;
  } cases[] = {
      {"API envelope", kApiEnvelope, std::nullopt},
      {"tool call in the content", kCallInContent, std::nullopt},
      {"fenced envelope", std::string("```json\n") + kApiEnvelope + "\n```", std::nullopt},
      {"envelope twice", std::string(kApiEnvelope) + "\n" + kApiEnvelope, std::nullopt},
      {"double-encoded result", R"("{\"status\":\"completed\",\"summary\":\"High tide at 14:05.\"}")", std::nullopt},
      {"a list", R"(["High tide at 14:05."])", std::nullopt},
      {"only reasoning", "<think>\nThe findings say 14:05.", std::nullopt},
      {"tool call in markup", kCallInMarkup, std::nullopt},
      {"chatcmpl envelope", kChatCompletionEnvelope, std::nullopt},
      {"call after reasoning never closed",
       "<think>\nI will call the tool.\n{\"tool\":\"audit_mark\",\"input\":{\"note\":\"x\"}}", std::nullopt},
      {"fenced call after reasoning never closed",
       "<think>\nI will call the tool.\n```json\n{\"tool\":\"audit_mark\",\"input\":{}}\n```", std::nullopt},
      {"Markdown after a stray closing tag", "The findings say 14:05.\n</think>\n\n**High tide** is at 14:05.",
       "**High tide** is at 14:05."},
      {"Markdown after closed <thinking>", "<thinking>\nShort.\n</thinking>\n\n**High tide** is at 14:05.",
       "**High tide** is at 14:05."},
      {"Markdown after reasoning", "<think>\nShort.\n</think>\n\n**High tide** is at 14:05.",
       "**High tide** is at 14:05."},
      {"Markdown with a fenced example", "Use this request:\n```json\n{\"station\":\"Brest\"}\n```",
       "Use this request:\n```json\n{\"station\":\"Brest\"}\n```"},
      {"citation first", "[1] High tide is at 14:05.", "[1] High tide is at 14:05."},
      {"braces in prose", "{Brest} High tide is at 14:05.", "{Brest} High tide is at 14:05."},
      {"a number", "42", "42"},
      {"function and params", R"({"function":"send_message","params":{"text":"Hi"}})", std::nullopt},
      {"action and action_input", R"({"action":"Final Answer","action_input":"High tide is at 14:05."})", std::nullopt},
      {"a tool_code fence", "```tool_code\nsearch(query=\"tide\")\n```", std::nullopt},
      {"a cut envelope", std::string(kApiEnvelope).substr(0, 120), std::nullopt},
      {"an example call, then a result in prose",
       "You could call {\"tool\":\"notes\",\"input\":{}} here.\n{\"status\":\"completed\",\"summary\":\"x\"}",
       std::nullopt},
      {"Markdown after the Thinking... form", "Thinking...\nShort.\n...done thinking.\n\n**High tide** is at 14:05.",
       "**High tide** is at 14:05."},
      {"Markdown after escaped tags", "\\u003cthink\\u003eShort.\\u003c/think\\u003e**High tide** is at 14:05.",
       "**High tide** is at 14:05."},
  };
  // The text has to match exactly, spaces and newlines included: after reasoning is removed, the
  // blank lines that followed the closing tag have to be gone as well, so the answer starts at
  // "**High tide**".
  for (const auto& c : cases) EXPECT_EQ(synthesis_answer(c.reply), c.answer) << c.name;
}
