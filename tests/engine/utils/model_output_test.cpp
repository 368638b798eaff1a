// Cleaning of model replies: reasoning blocks, fences, prose around JSON, cut-off tails.
#include <gtest/gtest.h>

#include "engine/utils/model_output.h"

using namespace kelvarin;

TEST(CleanModelOutput, Cases) {
  const struct {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"two blocks leave their texts", "<think>a</think>one <think>b</think>two", "one two"},
      {"nested opening tag ends at first close", "<think>x<think>y</think>rest</think>", "rest</think>"},
      {"unclosed block cuts the tail", "answer <think>never closed", "answer"},
      {"close before open stays", "</think>a<think>b</think>c", "</think>ac"},
      {"block then object", "<think>hmm</think>\n{\"a\":1}", "{\"a\":1}"},
      {"json fence", "Here:\n```json\n{\n \"a\": 1\n}\n```\nthanks", "{\n \"a\": 1\n}"},
      {"json fence then fence", "```json```", ""},
      {"unclosed json fence with cut object", "```json\n{\"route\":\"multi_step\",\"reason\":\"ab",
       "{\"route\":\"multi_step\",\"reason\":\"ab\"}"},
      {"upper-case JSON fence is plain", "```JSON\n{\"a\":1}\n```", "{\"a\":1}\n```"},
      {"plain fence around numbers", "```\n[1, 2]\n```", "[1, 2]"},
      {"plain fence around objects", "```\n[{\"a\":1}]\n```", "{\"a\":1}]"},
      {"prose around object", "Sure! {\"a\":1} done", "{\"a\":1} done"},
      {"plain prose", "  just words  ", "just words"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_model_output(c.in), c.out) << c.name;
}

TEST(CloseOpenJson, Cases) {
  const struct {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"nested open arrays", "[[1,2", "[[1,2]]"},
      {"trailing comma after complete array", "[1,2],", "[1,2]"},
      {"cut after comma stays", "[1,2,", "[1,2,"},
      {"mismatched closer stays", "[1}", "[1}"},
      {"cut string value", "{\"a\":\"b", "{\"a\":\"b\"}"},
      {"escaped quote keeps string open", R"({"a":"x\")", R"({"a":"x\""})"},
      {"double backslash closes string", R"({"a":"x\\")", R"({"a":"x\\"})"},
      {"brackets inside strings do not count", "{\"a\":\"[{\"", "{\"a\":\"[{\"}"},
      {"empty", "", ""},
      {"unicode kept", "{\"a\":\"é", "{\"a\":\"é\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(close_open_json(c.in), c.out) << c.name;
}

TEST(CloseOpenJson, ManyTrailingCommas) {
  // A model stuck repeating a comma: every comma goes, without one call level per comma.
  const std::string commas(200000, ',');
  EXPECT_EQ(close_open_json("[1,2]" + commas), "[1,2]");
  EXPECT_EQ(clean_model_output("{\"route\":\"direct_chat\"} ,\n," + commas), "{\"route\":\"direct_chat\"} ");
  EXPECT_EQ(close_open_json("[1,2" + commas), "[1,2" + commas);  // an appended closer hides the commas
  EXPECT_EQ(close_open_json("x" + commas), "x");  // the last input when nothing parses
}
