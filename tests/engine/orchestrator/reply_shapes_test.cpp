// What each reader of a model reply acts on, for the shapes small local models really send:
// reasoning (closed, never closed, stray tags) is never read for a call, plan, step or answer, but
// an answer written after reasoning that is never closed is; of a doubled value the first counts;
// a double-encoded value is decoded once; a trailing comma before a closer is mended; quoted words
// in prose are no steps; a JSON value in place of the synthesis is no answer. One table per call
// point (the routing decision is in routing_test.cpp).
#include <gtest/gtest.h>

#include "engine/orchestrator/dispatcher/model_reply.h"
#include "engine/orchestrator/dispatcher/result_parsing.h"
#include "engine/orchestrator/master_plan.h"
#include "engine/orchestrator/planned_road.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
using Strings = std::vector<std::string>;

namespace {

// A real /api/chat body (qwen3:4b-instruct, stream false) handed on whole instead of its content.
constexpr const char* kApiEnvelope =
    R"({"model":"qwen3:4b-instruct","created_at":"2025-11-03T05:33:47.149505368Z","message":{"role":"assistant",)"
    R"("content":"The answer to 1 + 1 is **2**."},"done":true,"done_reason":"stop","total_duration":3241137160,)"
    R"("load_duration":3106878899,"prompt_eval_count":19,"prompt_eval_duration":18088408,"eval_count":14,)"
    R"("eval_duration":94230297})";
// A real reply of qwen3:32b that put its tool call as JSON text into the content.
constexpr const char* kCallInContent =
    R"({"name": "LLM_Tool_RAG", "arguments": {"term": "accidents, tribunal de Versailles", "vector": "accidents tribunal Versailles jugements"}})";

}  // namespace

TEST(ReplyShapes, ToolCall) {
  const struct {
    const char* name;
    std::string reply;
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
       "http_request"},
      {"trailing commas", R"({"tool":"http_request","input":{"url":"https://tides.example",},})", "http_request"},
      {"double-encoded", R"("{\"tool\":\"http_request\",\"input\":{\"url\":\"https://tides.example\"}}")",
       "http_request"},
      {"encoded twice is decoded once only", R"("\"{\\\"tool\\\":\\\"http_request\\\"}\"")", std::nullopt},
      {"doubled", "{\"tool\":\"web_search\"}\n{\"tool\":\"http_request\"}", "web_search"},
      {"a tag inside a string of a whole call", R"({"tool":"notes","input":{"text":"<think> is a tag"}})", "notes"},
  };
  for (const auto& c : cases) {
    const auto call = dispatcher::read_tool_invocation(c.reply);
    EXPECT_EQ(call ? std::optional<std::string>(call->tool) : std::nullopt, c.tool) << c.name;
  }
  EXPECT_EQ(to_compact(dispatcher::read_tool_invocation(R"({"tool":"x","input":{"url":"u",}})")->input),
            R"({"url":"u"})");
}

TEST(ReplyShapes, SupervisorAnswer) {
  const struct {
    const char* name;
    std::string reply;
    std::string status, summary;
    Strings evidence;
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
  };
  for (const auto& c : cases) {
    kelvarin::testing::LogCapture logged;
    const SupervisorResult r = parse_supervisor_result(c.reply, false);
    const std::string out = logged.text();
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.summary, c.summary) << c.name;
    EXPECT_EQ(r.evidence, c.evidence) << c.name;
    EXPECT_EQ(r.raw_response, c.reply) << c.name;
    EXPECT_EQ(!out.empty(), c.best_effort) << c.name << ": " << out;
  }
}

TEST(ReplyShapes, MasterPlan) {
  const std::vector<MacroTask> web = {{"web", "Find the tide tables"}};
  const std::vector<MacroTask> fallback = {{"chat", "the query"}};
  const struct {
    const char* name;
    std::string reply;
    std::vector<MacroTask> plan;
  } cases[] = {
      {"trailing comma in the item", R"([{"domain":"web","task":"Find the tide tables",}])", web},
      {"trailing comma in the list", "[\n  {\"domain\": \"web\", \"task\": \"Find the tide tables\"},\n]", web},
      {"plan after reasoning never closed",
       "<think>\nOne web task is enough.\n[{\"domain\":\"web\",\"task\":\"Find the tide tables\"}]", web},
      {"plan inside reasoning never closed",
       "<think>\nMaybe [{\"domain\":\"web\",\"task\":\"Find the tide tables\"}] or not", fallback},
      {"doubled", R"([{"domain":"web","task":"Find the tide tables"}] [{"domain":"chat","task":"x"}])", web},
      {"double-encoded with an escaped quote",
       R"("[{\"domain\":\"web\",\"task\":\"Find the \\\"tide\\\" tables\"}]")",
       {{"web", "Find the \"tide\" tables"}}},
  };
  for (const auto& c : cases) {
    kelvarin::testing::LogCapture quiet;
    EXPECT_EQ(parse_master_plan(c.reply, "the query"), c.plan) << c.name;
  }
}

TEST(ReplyShapes, MicroSteps) {
  const Strings two = {"Open the tide site", "Read the table"};
  const Strings task = {"the task"};
  const struct {
    const char* name;
    std::string reply;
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
       two},
      {"steps inside reasoning never closed", "<think>\nFirst \"Open the tide site\", then \"Read the table\"", task},
      {"double-encoded", R"("[\"Open the tide site\",\"Read the table\"]")", two},
      // the scan still serves a broken list and a lone string
      {"broken list", R"(["Open the tide site", "Read the table",])", two},
      {"lone string", R"("Open the tide site")", {"Open the tide site"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_step_list(c.reply, "the task"), c.steps) << c.name;
}

TEST(ReplyShapes, Synthesis) {
  const struct {
    const char* name;
    std::string reply;
    std::optional<std::string> answer;
  } cases[] = {
      {"API envelope", kApiEnvelope, std::nullopt},
      {"tool call in the content", kCallInContent, std::nullopt},
      {"fenced envelope", std::string("```json\n") + kApiEnvelope + "\n```", std::nullopt},
      {"envelope twice", std::string(kApiEnvelope) + "\n" + kApiEnvelope, std::nullopt},
      {"double-encoded result", R"("{\"status\":\"completed\",\"summary\":\"High tide at 14:05.\"}")", std::nullopt},
      {"a list", R"(["High tide at 14:05."])", std::nullopt},
      {"only reasoning", "<think>\nThe findings say 14:05.", std::nullopt},
      {"Markdown after reasoning", "<think>\nShort.\n</think>\n\n**High tide** is at 14:05.",
       "**High tide** is at 14:05."},
      {"Markdown with a fenced example", "Use this request:\n```json\n{\"station\":\"Brest\"}\n```",
       "Use this request:\n```json\n{\"station\":\"Brest\"}\n```"},
      {"citation first", "[1] High tide is at 14:05.", "[1] High tide is at 14:05."},
      {"braces in prose", "{Brest} High tide is at 14:05.", "{Brest} High tide is at 14:05."},
      {"a number", "42", "42"},
  };
  for (const auto& c : cases) EXPECT_EQ(synthesis_answer(c.reply), c.answer) << c.name;
}
