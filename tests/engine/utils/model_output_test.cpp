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
      // everything before a closing tag that has no opening one was reasoning
      {"nested opening tag: all of it is reasoning", "<think>x<think>y</think>rest</think>", ""},
      {"unclosed block cuts the tail", "answer <think>never closed", "answer"},
      {"unclosed block: no answer after it is acted on", "<think>\nweb it is\n{\"a\":1}", ""},
      {"unclosed block: nor a fenced one", "<think>\nweb\n```json\n{\"a\":1}\n```\n", ""},
      {"trailing comma mended", "{\"a\":1,}", "{\"a\":1}"},
      {"cut off after a comma", "{\"a\":[1,", "{\"a\":[1]}"},
      {"stray close drops what came before", "</think>a<think>b</think>c", "ac"},
      {"stray close after reasoning", "I think [x] fits.</think>{\"a\":[1]}", "{\"a\":[1]}"},
      {"block then object", "<think>hmm</think>\n{\"a\":1}", "{\"a\":1}"},
      {"json fence", "Here:\n```json\n{\n \"a\": 1\n}\n```\nthanks", "{\n \"a\": 1\n}"},
      {"json fence then fence", "```json```", ""},
      {"unclosed json fence with cut object", "```json\n{\"route\":\"multi_step\",\"reason\":\"ab",
       "{\"route\":\"multi_step\",\"reason\":\"ab\"}"},
      {"upper-case JSON fence is plain", "```JSON\n{\"a\":1}\n```", "{\"a\":1}"},
      {"plain fence around numbers", "```\n[1, 2]\n```", "[1, 2]"},
      {"plain fence around objects", "```\n[{\"a\":1}]\n```", "{\"a\":1}]"},
      // prose, junk or a second copy after the object: the first whole object
      {"prose around object", "Sure! {\"a\":1} done", "{\"a\":1}"},
      {"doubled object", "{\"route\":\"direct_chat\"}\n{\"route\":\"multi_step\"}", "{\"route\":\"direct_chat\"}"},
      {"junk after object", "{\"a\":\"}\"}<|im_end|>", "{\"a\":\"}\"}"},
      {"braces in prose before", "Use {curly} braces: {\"a\":2}", "{\"a\":2}"},
      {"plain prose", "  just words  ", "just words"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_model_output(c.in), c.out) << c.name;
}

// Both tags, their blocks closed or not, stray closers; to be shown, an answer that ends a reply
// after a block never closed is kept, but never to be acted on.
TEST(StripReasoning, ActedOnAndShown) {
  const struct {
    const char* name;
    const char* in;
    const char* act;
    const char* show;
  } cases[] = {
      {"closed <think>", "<think>a</think>one", "one", "one"},
      {"closed <thinking>", "<thinking>a</thinking>one", "one", "one"},
      {"either tag closes either", "<think>a</thinking>one <thinking>b</think>two", "one two", "one two"},
      {"stray </thinking>", "I plan x.</thinking>one", "one", "one"},
      {"answer before a block never closed", "one <thinking>never closed", "one ", "one "},
      {"JSON after a block never closed", "<think>\nweb it is\n{\"a\":1}", "", "{\"a\":1}"},
      {"fence after a block never closed", "<thinking>\nweb\n```json\n{\"a\":1}\n```", "", "```json\n{\"a\":1}\n```"},
      {"JSON with words after it", "<think>\n{\"a\":1}\nor not", "", ""},
      {"plain words after a block never closed", "<thinking>\nThe user greets me.\n\nHello!", "", ""},
      {"a tag name that only starts alike", "<thinker>one", "<thinker>one", "<thinker>one"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_reasoning(c.in, ReplyUse::Act), c.act) << c.name;
    EXPECT_EQ(strip_reasoning(c.in, ReplyUse::Show), c.show) << c.name;
  }
  // A reply of many blocks is walked once: every block goes, every answer between them stays.
  std::string many;
  for (int i = 0; i < 200000; ++i) many += "<think>x</think>y";
  EXPECT_EQ(strip_reasoning(many), std::string(200000, 'y'));
}

TEST(FindJsonValue, FirstStandingValueThatIsWanted) {
  auto any = [](const Json&) { return true; };
  auto object = [](const Json& v) { return v.is_object(); };
  const struct {
    const char* name;
    const char* in;
    bool objects_only;
    std::optional<std::string> out;  // compact
  } cases[] = {
      {"plain", R"({"a":1})", false, R"({"a":1})"},
      {"array first", R"(x [1,2] {"a":1})", false, "[1,2]"},
      {"objects only skips a whole array", R"([{"in":1}] {"a":1})", true, R"({"a":1})"},
      {"reasoning with a bracket", "<think>[draft</think>[\"step\"]", false, R"(["step"])"},
      // reasoning that is never closed is not read, not even an answer on its own lines after it
      {"value inside unclosed reasoning", "<think>plan: {\"a\":1}", false, std::nullopt},
      {"value after unclosed reasoning", "<think>\nplan:\n{\"a\":1}\n", false, std::nullopt},
      {"value after closed <thinking>", "<thinking>[draft</thinking>{\"a\":1}", false, R"({"a":1})"},
      {"trailing comma mended", "Sure: {\"a\":[1,2,],}", false, R"({"a":[1,2]})"},
      {"double-encoded", R"("{\"a\":1}")", false, R"({"a":1})"},
      {"strings with brackets", R"({"s":"]}["})", false, R"({"s":"]}["})"},
      {"escaped quote in string", R"({"s":"a\"}"} tail)", false, R"({"s":"a\"}"})"},
      {"mismatched brackets", "{[}] {\"b\":2}", false, R"({"b":2})"},
      {"nothing", "no json here {", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = first_json_value(answer_text(c.in), c.objects_only ? std::function<bool(const Json&)>(object) : any);
    EXPECT_EQ(found ? std::optional<std::string>(to_compact(*found)) : std::nullopt, c.out) << c.name;
  }
  // A reply full of unmatched brackets is read in bounded time.
  EXPECT_FALSE(first_json_value(std::string(200000, '{'), any));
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

TEST(DropTrailingCommas, Cases) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"[1,2,]", "[1,2]"},
      {"{\"a\":{\"b\":1,\n},\t}", "{\"a\":{\"b\":1}}"},
      {"[1, , ]", "[1]"},
      {"[\"a,]\",]", "[\"a,]\"]"},       // a comma and closer inside a string stay
      {"[\"\\\",]\"]", "[\"\\\",]\"]"},  // so do they after an escaped quote
      {"[1,2] ,", "[1,2] ,"},            // no closer after it: not this repair
  };
  for (const auto& c : cases) EXPECT_EQ(drop_trailing_commas(c.in), c.out) << c.in;
}

TEST(CloseOpenJson, ManyTrailingCommas) {
  // A model stuck repeating a comma: every comma goes, without one call level per comma.
  const std::string commas(200000, ',');
  EXPECT_EQ(close_open_json("[1,2]" + commas), "[1,2]");
  EXPECT_EQ(clean_model_output("{\"route\":\"direct_chat\"} ,\n," + commas), "{\"route\":\"direct_chat\"}");
  EXPECT_EQ(close_open_json("[1,2" + commas), "[1,2" + commas);  // an appended closer hides the commas
  EXPECT_EQ(close_open_json("x" + commas), "x");                 // the last input when nothing parses
}
