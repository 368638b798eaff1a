// The strict record reader underneath every JSON record: syntax errors in its own words and
// places, the nesting limit, and the difference between reading a text and a parsed value.
#include "support/json_reader.h"

#include <array>

#include <gtest/gtest.h>

#include "support/json.h"

namespace kelvarin {
namespace {

// Drives the strict reader with a small record of one integer and one string. `read_pair`
// describes the record's fields and is shared by both ways in: `read_pair_text` hands it to the
// text reader, while the value test converts a parsed `Json` first and passes a default
// `JsonSource`. Errors from text end in a line and column, and errors from values do not.
struct Pair {
  int64_t a = 0;
  std::string b;
};

Result<Pair> read_pair(const JsonSource& source, const JsonValue& value) {
  Pair p;
  // Each entry ties a key to the member of `p` it fills; `true` marks it as required, hence
  // "missing field `a`" when it is absent.
  const std::array<JsonField, 2> fields{{
      {"a", true, json_into(source, p.a, read_i64)},
      {"b", true, json_into(source, p.b, read_string)},
  }};
  // A failure on the second field can leave the first already filled, so only the error goes back
  // and `p` is dropped.
  if (auto ok = read_struct(source, value, "Pair", fields); !ok) return tl::unexpected(std::move(ok.error()));
  return p;
}

Result<Pair> read_pair_text(std::string_view text) { return read_json_text<Pair>(text, read_pair); }

TEST(JsonReaderText, SyntaxErrorsInOwnWords) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"{\n  \"a\": 1,\n  \"b\": tru\n}", "expected value at line 3 column 11"},
      {"{\"a\":1,\"b\":\"x\u0001\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 14"},
      {"{\"a\":1,\"b\":\"\\q\"}", "invalid escape at line 1 column 14"},
      {"{\"a\":1,\"b\":\"\xff\"}", "invalid UTF-8 at line 1 column 13"},
      {"{\"a\":1.,\"b\":\"x\"}", "invalid number at line 1 column 8"},
      {"{\"a\":1,\"b\":\"x\"", "EOF while parsing an object at line 1 column 14"},
      {"[1,[2", "EOF while parsing a list at line 1 column 5"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"\n\n", "EOF while parsing a value at line 3 column 0"},
      {"{\"a\":1,\"b\":\"x\"}\n\n  }", "trailing characters at line 3 column 3"},
      {"{\"a\":-1,\"b\":\"x\"}x", "trailing characters at line 1 column 17"},
      {"\xEF\xBB\xBF{\"a\":1,\"b\":\"x\"}", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    auto r = read_pair_text(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error) << c.text;
  }
}

TEST(JsonReaderText, NestingIsLimited) {
  // Unknown keys are skipped whatever they hold, but not without bound.
  const std::string deep_ok = "{\"a\":1,\"b\":\"x\",\"skip\":" + std::string(100, '[') + std::string(100, ']') + "}";
  // The object and its 100 arrays make 101 levels, which stays within the limit.
  EXPECT_TRUE(read_pair_text(deep_ok));
  const std::string too_deep = std::string(200000, '[') + std::string(200000, ']');
  // Column 129 shows that reading stops at the 129th bracket, long before the 200000th, so the
  // input's length does not set the depth of recursion.
  auto r = read_pair_text(too_deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonReaderText, NumbersAndPositionsAcrossLines) {
  auto r = read_pair_text("{\"a\":\n-9223372036854775808,\n\"b\":\"é\"}");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->a, INT64_MIN);
  EXPECT_EQ(r->b, "é");
  // One below INT64_MIN no longer fits an i64, so the number is read as floating point and
  // refused. Column 20 is its last character: a minus sign and 19 digits.
  auto big = read_pair_text("{\"a\":\n-9223372036854775809}");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().to_string(),
            "invalid type: floating point `-9.223372036854776e+18`, expected i64 at line 2 column 20");
  auto line2 = read_pair_text("{\"b\":\"x\",\n \"a\": 12 }");
  ASSERT_TRUE(line2);
  // A whole value is not enough: the decimal point alone makes `12.0` floating point, while `12`
  // in the same place is accepted.
  auto wrong = read_pair_text("{\"b\":\"x\",\n \"a\": 12.0 }");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().to_string(), "invalid type: floating point `12.0`, expected i64 at line 2 column 10");
}

TEST(JsonReaderValue, ErrorsCarryNoPosition) {
  struct Case {
    Json json;
    std::string error;
  } cases[] = {
      {Json::parse(R"({"a":"1","b":"x"})"), "invalid type: string \"1\", expected i64"},
      {Json::parse(R"({"b":"x"})"), "missing field `a`"},
      {Json::parse(R"([1])"), "invalid length 1, expected struct Pair with 2 elements"},
      {Json::parse(R"([1,"x",2])"), "invalid length 3, expected fewer elements in array"},
      {Json(true), "invalid type: boolean `true`, expected struct Pair"},
  };
  for (const Case& c : cases) {
    auto value = json_value_from(c.json);
    ASSERT_TRUE(value);
    auto r = read_pair(JsonSource(), *value);
    ASSERT_FALSE(r) << c.json.dump();
    EXPECT_EQ(r.error().to_string(), c.error) << c.json.dump();
  }
  Json deep = Json::array();
  // With the empty array at the centre this makes 301 levels, and the conversion itself refuses
  // them before a record reader is called.
  for (int i = 0; i < 300; ++i) deep = Json::array({deep});
  auto value = json_value_from(deep);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().to_string(), "recursion limit exceeded");
}

}  // namespace
}  // namespace kelvarin
