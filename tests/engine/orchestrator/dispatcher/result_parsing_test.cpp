// Reading a supervisor's final reply into a SupervisorResult: empty, chart, JSON object (also
// fenced), best effort that keeps a prose answer; the chart cut; the builders.
#include "engine/orchestrator/dispatcher/result_parsing.h"

#include <gtest/gtest.h>

#include "support/json.h"
#include "support_lib/log_capture.h"

namespace kelvarin {
namespace {

using Strings = std::vector<std::string>;

// The rows fill this by position, so a new field must go at the end or be added to each row. The
// raw reply and the hide flag are left out because the loop works them out from the input.
struct Expect {
  std::string status;
  std::string summary;
  Strings evidence;
  Strings artifacts;
  bool verified;
  // Empty text and no value differ: a reply with "error":"" keeps the empty text, while
  // "error":null gives no value.
  std::optional<std::string> error;
  bool best_effort;  // the console line was printed
};

// Stands for replies that look like JSON but yield no object, such as a bare array, so that they
// are not passed off as a prose answer.
constexpr const char* kUnreadable = "The supervisor's answer could not be read.";
// Expected as both summary and error when an object has neither a summary nor an error text. If it
// has an error, that text becomes the summary, as with "No window".
constexpr const char* kNoSummary = "The supervisor's answer held no summary.";

// The rows follow the parser's decisions. Reasoning is set aside first, and a reply with nothing
// left has failed. A chart marker in either case then wins, even inside a JSON summary. Next comes
// a JSON object, whole, fenced, surrounded by prose or cut off, and only then best effort. A
// missing status counts as completed, but an empty or unknown one as failed. Without a "verified"
// field, having evidence decides it: ["one"] gives true, an empty list false; an explicit false
// holds despite evidence.
TEST(SupervisorResultParse, Table) {
  // Used twice, alone and between two sentences, to show that the prose around a fence changes
  // nothing in the record.
  const std::string fenced =
      "```json\n{\"status\":\"completed\",\"summary\":\"Found 3 files\",\"evidence\":[\"a\"]}\n```";
  struct Case {
    std::string text;
    Expect expect;
  } cases[] = {
      {"  \n\t\n ", {"failed", "Empty response from supervisor.", {}, {}, false, "Empty response.", false}},
      {"---CHART_SVG---\n<svg></svg>",
       {"completed",
        "Generated a chart artifact.",
        {"Charting tool returned a chart artifact."},
        {"chart"},
        true,
        std::nullopt,
        false}},
      {R"({"status":"completed","summary":"see ---chart_svg--- here"})",
       {"completed",
        "Generated a chart artifact.",
        {"Charting tool returned a chart artifact."},
        {"chart"},
        true,
        std::nullopt,
        false}},
      {R"({"status":"completed","summary":"Done"})", {"completed", "Done", {}, {}, false, std::nullopt, false}},
      {R"({"summary":"Done","evidence":["one"]})", {"completed", "Done", {"one"}, {}, true, std::nullopt, false}},
      {R"({"status":"partial","summary":"S","verified":"yes","evidence":[{"title":"T","url":"https://x.example"}]})",
       {"failed",
        "S",
        {R"({"title":"T","url":"https://x.example"})"},
        {},
        true,
        "The supervisor reported the task as \"partial\".",
        false}},
      // Only "completed", in any case, is done.
      {R"({"status":"FAILED","summary":"S"})", {"failed", "S", {}, {}, false, std::nullopt, false}},
      {R"({"status":" Completed ","summary":"S"})", {"completed", "S", {}, {}, false, std::nullopt, false}},
      {R"({"status":"blocked","summary":"S"})",
       {"failed", "S", {}, {}, false, "The supervisor reported the task as \"blocked\".", false}},
      {R"({"summary":"S","evidence":["s",{"b":1,"a":[true]},3.5,null],"artifacts":[7,"/tmp/x.txt"],"verified":false})",
       {"completed",
        "S",
        {"s", R"({"b":1,"a":[true]})", "3.5", "null"},
        {"7", "/tmp/x.txt"},
        false,
        std::nullopt,
        false}},
      {R"({"status":"","summary":"S","error":""})", {"failed", "S", {}, {}, false, "", false}},
      {R"({"summary":"S","error":null})", {"completed", "S", {}, {}, false, std::nullopt, false}},
      {R"({"summary":"   "})",
       {"completed", "Research results found. See sources for details.", {}, {}, false, std::nullopt, false}},
      // An answer without its summary is lost, never a success.
      {R"({"status":"completed"})", {"failed", kNoSummary, {}, {}, false, kNoSummary, false}},
      {"\n{\"status\":\"completed\"}", {"failed", kNoSummary, {}, {}, false, kNoSummary, false}},
      {R"({"evidence":[]})", {"failed", kNoSummary, {}, {}, false, kNoSummary, false}},
      {R"({"status":"failed","error":"No window"})", {"failed", "No window", {}, {}, false, "No window", false}},
      {R"({"status":"completed","summary":"{\"status\":\"completed\"}"})",
       {"failed", kNoSummary, {}, {}, false, kNoSummary, false}},
      {R"({"summary":"S","hide_evidence":true})", {"completed", "S", {}, {}, false, std::nullopt, false}},
      // JSON inside a code fence is read as the object it holds.
      {fenced, {"completed", "Found 3 files", {"a"}, {}, true, std::nullopt, false}},
      {"Here you go:\n" + fenced + "\nAnything else?",
       {"completed", "Found 3 files", {"a"}, {}, true, std::nullopt, false}},
      // A prose answer is kept as the summary.
      {"  The capital of France is Paris.\n",
       {"completed", "The capital of France is Paris.", {}, {}, false, std::nullopt, true}},
      {R"(["a","b"])", {"failed", kUnreadable, {}, {}, false, kUnreadable, true}},
      {R"(Result: {"status":"failed","summary":"Could not open","evidence":[]})",
       {"failed", "Could not open", {}, {}, false, std::nullopt, false}},
      // Cut off: what is open is closed and read.
      {R"({"status":"failed","summary":"Broken)", {"failed", "Broken", {}, {}, false, std::nullopt, false}},
      {R"({"status":"completed","summary":"half)", {"completed", "half", {}, {}, false, std::nullopt, false}},
      // Reasoning (a "[" in it too), pretty-printing, a sentence after, the answer twice.
      {"<think>Plan: [open, check]. {maybe}</think>\n{\"status\":\"completed\",\"summary\":\"Opened\"}",
       {"completed", "Opened", {}, {}, false, std::nullopt, false}},
      {"{\n  \"status\": \"failed\",\n  \"summary\": \"No such window\"\n}\nLet me know if you need more.",
       {"failed", "No such window", {}, {}, false, std::nullopt, false}},
      {R"({"status":"completed","summary":"one"}{"status":"completed","summary":"two"})",
       {"completed", "one", {}, {}, false, std::nullopt, false}},
      {"<think>The user wants a fact.</think>\n\nParis.", {"completed", "Paris.", {}, {}, false, std::nullopt, true}},
      {"I should answer briefly.</think>Paris.", {"completed", "Paris.", {}, {}, false, std::nullopt, true}},
      {"<think>only thinking, never answered",
       {"failed", "Empty response from supervisor.", {}, {}, false, "Empty response.", false}},
      {R"(x {"summary":"","url":"https://a.example","url":"https://b.example" and "url":"dangling)",
       {"completed", "", {"https://a.example", "https://b.example"}, {}, false, std::nullopt, true}},
      {R"({"status": "failed", "summary": "spaced"} trailing)",
       {"failed", "spaced", {}, {}, false, std::nullopt, false}},
      {"```\n{\"status\":\"completed\",\"summary\":\"cut\n```",
       {"failed", kUnreadable, {}, {}, false, kUnreadable, true}},
  };
  // Each row runs with both flag values, since the flag may change only hide_evidence. The row
  // whose JSON sets "hide_evidence" itself shows that the caller's value wins over the reply's.
  for (bool hide : {false, true}) {
    for (const Case& c : cases) {
      // Made anew for each row and before the parse, so the text read afterwards holds this row's
      // output and none from an earlier one.
      kelvarin::testing::LogCapture logged;
      SupervisorResult r = parse_supervisor_result(c.text, hide);
      const std::string out = logged.text();
      EXPECT_EQ(r.status, c.expect.status) << c.text;
      EXPECT_EQ(r.summary, c.expect.summary) << c.text;
      EXPECT_EQ(r.evidence, c.expect.evidence) << c.text;
      EXPECT_EQ(r.artifacts, c.expect.artifacts) << c.text;
      EXPECT_EQ(r.verified, c.expect.verified) << c.text;
      EXPECT_EQ(r.error, c.expect.error) << c.text;
      // The record keeps the reply exactly as it came, with its reasoning, fences and outer
      // blanks, also when parsing failed.
      EXPECT_EQ(r.raw_response, c.text);
      // The empty-reply failure is built without the supervisor's flag; every other record carries it.
      const bool built_failed = c.expect.summary == "Empty response from supervisor.";
      // Two rows take the false branch: the blank reply, and the one that never leaves its
      // reasoning.
      EXPECT_EQ(r.hide_evidence, built_failed ? false : hide) << c.text;
      // The whole output is compared, so a row read as JSON must print nothing, and a best-effort
      // row nothing beyond this one line.
      EXPECT_EQ(out, c.expect.best_effort
                         ? "⚠️ FAILED to parse supervisor JSON. Attempting best-effort extraction...\n"
                         : "")
          << c.text;
    }
  }
}

// Text before the marker wins over the chart: "Here is your chart:" is returned and the drawing
// dropped. Only when the marker leads, after blanks or finished reasoning, is the chart itself
// returned, with its trailing blanks kept. A marker inside reasoning does not count, and such a
// text comes back whole, reasoning included. The match is case-sensitive here, unlike in
// parse_supervisor_result, which also takes the lower-case marker for a chart.
TEST(ChartPayload, CutsAtTheMarker) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"no marker at all", "no marker at all"},
      {"---CHART_SVG---\n<svg/>", "---CHART_SVG---\n<svg/>"},
      {"  \n---CHART_SVG---\n<svg/>  ", "---CHART_SVG---\n<svg/>  "},
      {"Here is your chart:\n---CHART_SVG---\n<svg/>", "Here is your chart:"},
      {"---CHART_HTML---<div/>", "---CHART_HTML---<div/>"},
      {"---CHART_HTML---<div/>\n---CHART_SVG---<svg/>", "---CHART_HTML---<div/>"},
      {"---chart_svg--- lower case is no marker here", "---chart_svg--- lower case is no marker here"},
      {"<think>I could end with ---CHART_SVG--- myself</think>\nSales rose.",
       "<think>I could end with ---CHART_SVG--- myself</think>\nSales rose."},
      {"<think>\nThen ---CHART_SVG---\n<svg/>", "<think>\nThen ---CHART_SVG---\n<svg/>"},
      {"<think>Draw it.</think>\nSales by quarter.\n---CHART_SVG---\n<svg/>", "Sales by quarter."},
      {"<thinking>Draw it.</thinking>---CHART_SVG---\n<svg/>", "---CHART_SVG---\n<svg/>"},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_chart_payload(c.text), c.expected) << c.text;
}

// The order of the two calls matters. Given the uncut text, the parser would see the marker and
// report a generated chart; after the cut only the sentence is left, and it is kept as a prose
// answer.
TEST(ChartPayload, ProseBeforeAChartKeepsTheProse) {
  // Holds the notice that the best-effort path prints for prose.
  kelvarin::testing::LogCapture quiet;
  SupervisorResult r =
      parse_supervisor_result(extract_chart_payload("Sales by quarter.\n---CHART_SVG---\n<svg/>"), false);
  EXPECT_EQ(r.status, "completed");
  EXPECT_EQ(r.summary, "Sales by quarter.");
  // A chart record would carry the charting tool's line here, so an empty list shows that the
  // chart branch was not taken.
  EXPECT_TRUE(r.evidence.empty());
}

// This is the form in which evidence and artifact entries appear in the parse table: a string as
// its bare text, without quotes or escapes, and other values as JSON, so the number 7 becomes "7".
TEST(ResultEntryText, StringsAndCompactJson) {
  EXPECT_EQ(result_entry_text(Json("plain \"text\"")), "plain \"text\"");
  // Spaces go but the keys keep their written order, "z" before "a", so an entry reads as the
  // model wrote it.
  EXPECT_EQ(result_entry_text(Json::parse(R"({ "z": 1, "a": { "k": [1, 2] } })")), R"({"z":1,"a":{"k":[1,2]}})");
  EXPECT_EQ(result_entry_text(Json(nullptr)), "null");
  EXPECT_EQ(result_entry_text(Json(false)), "false");
  EXPECT_EQ(result_entry_text(Json::parse("[1,\"é\"]")), "[1,\"é\"]");
}

// Whole records are compared, so a builder that sets an extra field fails too. The failed and
// blocked builders take no flags and leave both false.
TEST(SupervisorResultBuilders, FixedFields) {
  SupervisorResult failed = failed_result("s", "e", "raw");
  EXPECT_EQ(failed, (SupervisorResult{"failed", "s", {}, {}, false, false, "e", "raw"}));
  // Unlike a failed record, a blocked one keeps its evidence. The parser turns a reply's own
  // "blocked" status into "failed", so the status seen here comes from the builder and not from
  // the model's word.
  SupervisorResult blocked = blocked_result("s", {"ev"}, "e", "raw");
  EXPECT_EQ(blocked, (SupervisorResult{"blocked", "s", {"ev"}, {}, false, false, "e", "raw"}));
  // A completed record has no error at all, rather than an empty one, and both flags come from the
  // caller.
  SupervisorResult done = completed_result("s", {"ev"}, {"a"}, true, true, "raw");
  EXPECT_EQ(done, (SupervisorResult{"completed", "s", {"ev"}, {"a"}, true, true, std::nullopt, "raw"}));
}

}  // namespace
}  // namespace kelvarin
