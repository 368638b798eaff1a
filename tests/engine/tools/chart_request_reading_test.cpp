// Chart requests: the charting input text, both JSON forms, and the refusals with their hint.
#include <gtest/gtest.h>

#include "engine/tools/chart_request_reading.h"
#include "support/text.h"

using namespace kelvarin;

namespace {

// Runs the steps of a chart request in order: take the text from the tool input, read it as JSON,
// turn it into a request, and wrap an error with the format hint. The text is kept in a variable
// because both the reader and the parser are given it.
ToolResult<ChartRequest> read_charting_input(const Json& input) {
  const std::string text = charting_input_text(input);
  return chart_request_error(parse_chart_request(read_chart_request(text), text));
}

}  // namespace

TEST(ChartingInputText, InputMemberOrWholeInput) {
  // Text under "input" is trimmed and used as it is, and any other value there is written out as
  // JSON, with sibling members ignored. Without "input" the whole value is written out, so a bare
  // string keeps its quotes.
  const std::pair<Json, std::string> cases[] = {
      {Json{{"input", "  {\"a\":1}\n"}}, R"({"a":1})"},
      {Json{{"input", {{"a", 1}}}, {"x", 2}}, R"({"a":1})"},
      {Json{{"input", 5}}, "5"},
      {Json{{"a", 1}}, R"({"a":1})"},
      {Json("text"), R"("text")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(charting_input_text(in), out) << in.dump();
}

TEST(ChartRequestReading, AcceptedForms) {
  // The unknown member "extra" must be ignored, and the whole number 1 must be read as 1.0.
  const char* request = R"({"chart_type":"bar","title":"T","labels":["a","b"],"data":[1,2.5],"extra":true})";
  // The same request as text, as an object under "input", as the whole input, and as an array
  // whose elements stand for type, title, labels and data in that order.
  const Json inputs[] = {
      Json{{"input", request}},
      Json{{"input", Json::parse(request)}},
      Json::parse(request),
      Json{{"input", R"(["bar","T",["a","b"],[1,2.5]])"}},
  };
  for (const auto& in : inputs) {
    auto r = read_charting_input(in);
    ASSERT_TRUE(r) << in.dump() << ": " << tool_error_message(r.error());
    EXPECT_EQ(r->chart_type, "bar");
    EXPECT_EQ(r->title, "T");
    EXPECT_EQ(r->labels, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r->data, (std::vector<double>{1.0, 2.5}));
  }
}

TEST(ChartRequestReading, Refusals) {
  struct Case {
    Json input;
    const char* reason;  // the reader's error, before the hint
  };
  // A bare string input is refused even when it contains a JSON object, because writing it out
  // adds quotes and the reader then sees a string. Numbers and strings are not converted into each
  // other in either direction. The duplicate title has to be given as text, since a Json object
  // cannot hold the same key twice.
  const Case cases[] = {
      {Json{{"input", 5}}, "invalid type: integer `5`, expected struct ChartRequest"},
      {Json("{\"chart_type\":\"bar\"}"),
       R"(invalid type: string "{\"chart_type\":\"bar\"}", expected struct ChartRequest)"},
      {Json{{"input", R"(["bar","T",["a"]])"}}, "invalid length 3, expected struct ChartRequest with 4 elements"},
      {Json{{"chart_type", "bar"}, {"labels", {"a"}}, {"data", {1}}}, "missing field `title`"},
      {Json{{"chart_type", "bar"}, {"title", "T"}, {"labels", {"a"}}, {"data", {"3"}}},
       R"(invalid type: string "3", expected f64)"},
      {Json{{"chart_type", "bar"}, {"title", "T"}, {"labels", {1}}, {"data", {3}}},
       "invalid type: integer `1`, expected a string"},
      {Json{{"chart_type", 1}, {"title", "T"}, {"labels", {"a"}}, {"data", {3}}},
       "invalid type: integer `1`, expected a string"},
      {Json{{"input", R"({"chart_type":"bar","title":"a","title":"b","labels":[],"data":[]})"}},
       "duplicate field `title`"},
  };
  for (const auto& c : cases) {
    auto r = read_charting_input(c.input);
    ASSERT_FALSE(r) << c.input.dump();
    // No separator is added before the hint, because it starts with its own full stop.
    EXPECT_EQ(tool_error_message(r.error()),
              std::string("Invalid chart request format: ") + c.reason + std::string(kChartRequestHint))
        << c.input.dump();
  }
}

TEST(ChartRequestReading, SyntaxErrorsKeepTheirPosition) {
  auto r = read_charting_input(Json{{"input", "{\"chart_type\": \"bar\",\n  oops}"}});
  ASSERT_FALSE(r);
  const std::string message = tool_error_message(r.error());
  EXPECT_TRUE(text::starts_with(message, "Invalid chart request format: parse error at line 2, column ")) << message;
  EXPECT_TRUE(text::ends_with(
      message, ". Provide {\"chart_type\":\"bar|line|pie\",\"title\":\"...\",\"labels\":[...],\"data\":[...]}"));
  // The object is complete and valid, but text after it is an error and not silently dropped.
  auto trailing = read_charting_input(Json{{"input", R"({"chart_type":"bar","title":"","labels":[],"data":[]} x)"}});
  ASSERT_FALSE(trailing);
  EXPECT_TRUE(text::contains(tool_error_message(trailing.error()), "parse error at line 1"));
}
