// Strict argument readers: what each accepts, and the exact refusal for everything else (wrong
// type, out of range, a numeric text where a number belongs, a bad element in a list, a nested
// record's field named by its whole path).
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "server/api_args.h"

namespace kelvarin::server {
namespace {

// Three of the tests below read this one object by key, so a changed value changes what they
// expect. The parser keeps "huge", which is 2^64 - 1, as an unsigned integer above INT64_MAX, and
// "whole_float" as a floating-point number although 2.0 has no fraction. Both therefore reach
// integer() in a form it must turn down.
const Json kArgs = Json::parse(R"({
  "n": 42, "neg": -7, "big": 9223372036854775807, "huge": 18446744073709551615, "frac": 1.5, "whole_float": 2.0,
  "text_num": "42", "flag": true, "nothing": null,
  "names": ["a", "b"], "mixed": ["a", 1], "ids": ["1", "9223372036854775807"], "bad_ids": ["1", 2], "id_junk": ["1x"],
  "step": {"name": "S", "order": 3, "inner": {"deep": 1}},
  "steps": [{"name": "A"}, {"name": 5}], "not_records": [{"name": "A"}, "B"],
  "b64": "aGVsbG8=", "b64_two": "aGk=", "b64_none": "", "b64_bad": "aGVsbG8", "b64_junk": "aGV*bG8=", "b64_mid": "aG==bG8="
})");

TEST(ApiArgs, IdsTravelAsDecimalText) {
  const Json args = {
      {"big", "9223372036854775807"},  {"neg", "-5"},   {"plus", "+7"}, {"num", 5}, {"junk", "12a"}, {"empty", ""},
      {"over", "9223372036854775808"}, {"signs", "+-5"}};
  ApiArgs a(args);
  EXPECT_EQ(*a.id("big"), INT64_MAX);
  EXPECT_EQ(*a.id("neg"), -5);
  EXPECT_EQ(*a.id("plus"), 7);
  // "num" is the JSON number 5 rather than text, "over" is INT64_MAX + 1, and "absent" has no
  // entry at all. One message covers them all, so only the key differs from case to case.
  for (const char* key : {"num", "junk", "empty", "over", "signs", "absent"}) {
    auto r = a.id(key);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().type, ApiErrorType::kInvalidRequest);
    EXPECT_EQ(r.error().message, std::string("argument '") + key + "' must be an id as a decimal string");
  }
  // Two layers are read here: the outer result is a success, and the optional inside it is empty.
  // A missing id is thus no error for this reader, while id() above refuses the same key.
  EXPECT_EQ(a.optional_id("absent")->has_value(), false);
  EXPECT_EQ(id_to_json(INT64_MAX), Json("9223372036854775807"));
  EXPECT_EQ(id_to_json(std::optional<int64_t>()), Json());
}

TEST(ApiArgs, IntegersAreJsonIntegersWithinRange) {
  ApiArgs a(kArgs);
  EXPECT_EQ(*a.integer("n"), 42);
  EXPECT_EQ(*a.integer("neg"), -7);
  EXPECT_EQ(*a.integer("big"), INT64_MAX);
  // Both bounds are inclusive: 42 passes with a maximum of 42, and the table below has the same
  // value refused with 41.
  EXPECT_EQ(*a.integer("n", 0, 42), 42);

  struct Case {
    const char* key;
    int64_t min, max;
    const char* message;
  };
  constexpr int64_t lo = INT64_MIN, hi = INT64_MAX;
  // With the full int64 range the message leaves the range out; narrower bounds are spelled out in
  // it. "huge" gets the plain message because no int64 can hold it.
  const Case refused[] = {
      {"frac", lo, hi, "argument 'frac' must be an integer"},
      {"whole_float", lo, hi, "argument 'whole_float' must be an integer"},
      {"text_num", lo, hi, "argument 'text_num' must be an integer"},
      {"flag", lo, hi, "argument 'flag' must be an integer"},
      {"nothing", lo, hi, "argument 'nothing' must be an integer"},
      {"absent", lo, hi, "argument 'absent' must be an integer"},
      {"huge", lo, hi, "argument 'huge' must be an integer"},
      {"n", 0, 41, "argument 'n' must be an integer from 0 to 41"},
      {"neg", 0, 10, "argument 'neg' must be an integer from 0 to 10"},
  };
  for (const Case& c : refused) {
    auto r = a.integer(c.key, c.min, c.max);
    ASSERT_FALSE(r) << c.key;
    EXPECT_EQ(r.error().type, ApiErrorType::kInvalidRequest) << c.key;
    EXPECT_EQ(r.error().message, c.message) << c.key;
  }
}

TEST(ApiArgs, ListsAndRecords) {
  ApiArgs a(kArgs);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(*a.id_list("ids"), (std::vector<int64_t>{1, INT64_MAX}));
  auto step = a.record("step");
  ASSERT_TRUE(step);
  EXPECT_EQ(*step->string("name"), "S");
  EXPECT_EQ(*step->integer("order"), 3);
  auto steps = a.record_list("steps");
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 2u);
  EXPECT_EQ(*(*steps)[0].string("name"), "A");

  // Every refusal names the argument by its whole path.
  using Read = std::function<std::optional<ApiFailure>()>;
  // Drops the value and keeps only the failure, so readers with different result types all fit the
  // one Read signature. An empty optional means the read succeeded, which the loop below counts as
  // a test failure.
  auto failure_of = [](auto r) -> std::optional<ApiFailure> {
    if (r) return std::nullopt;
    return r.error();
  };
  struct Case {
    Read read;
    const char* message;
  };
  // Each read runs only when the loop calls it, and the lambdas hold a, step and steps by
  // reference, so those must outlive the loop. steps[1] is a valid record whose name is the number
  // 5: record_list() took it above, and the refusal comes only when the field is read.
  const Case refused[] = {
      {[&] { return failure_of(a.id_list("bad_ids")); }, "argument 'bad_ids' must be a list of ids as decimal strings"},
      {[&] { return failure_of(a.id_list("id_junk")); }, "argument 'id_junk' must be a list of ids as decimal strings"},
      {[&] { return failure_of(a.record("names")); }, "argument 'names' must be an object"},
      {[&] { return failure_of(a.record("nothing")); }, "argument 'nothing' must be an object"},
      {[&] { return failure_of(step->string("order")); }, "argument 'step.order' must be a string"},
      {[&] { return failure_of(step->record("inner")->boolean("deep")); },
       "argument 'step.inner.deep' must be true or false"},
      {[&] { return failure_of((*steps)[1].string("name")); }, "argument 'steps[1].name' must be a string"},
      {[&] { return failure_of(a.record_list("not_records")); }, "argument 'not_records' must be a list of objects"},
      {[&] { return failure_of(a.record_list("step")); }, "argument 'step' must be a list of objects"},
  };
  for (const Case& c : refused) {
    auto f = c.read();
    ASSERT_TRUE(f) << c.message;
    EXPECT_EQ(f->type, ApiErrorType::kInvalidRequest);
    EXPECT_EQ(f->message, c.message);
  }
}

// Every text argument has a cap by its name; a text at the cap is read, one byte more is refused
// with its name and cap, alone, optional, in a list or inside a record.
TEST(ApiArgs, TextsPastTheirCapAreRefused) {
  struct Case {
    const char* key;
    size_t cap;
  };
  const Case cases[] = {
      {"title", kNameTextCap},        {"name", kNameTextCap},          {"file_path", kNameTextCap},
      {"value", kSettingTextCap},     {"code", kCodeTextCap},          {"prompt", kLongTextCap},
      {"instructions", kLongTextCap}, {"anything_else", kLongTextCap},
  };
  for (const Case& c : cases) {
    // Parentheses choose the constructor that takes a count and a character; braces would be read
    // as a list of characters.
    const std::string at(c.cap, 'x'), over(c.cap + 1, 'x');
    const std::string refusal = fmt::format("argument '{}' must be at most {} bytes of text", c.key, c.cap);
    // The text that is one byte too long sits in a nested record, so the same key can hold the
    // longest accepted text at the top level of the same object.
    const Json args = {{c.key, at}, {"over", {{c.key, over}}}};
    ApiArgs a(args);
    EXPECT_EQ(a.string(c.key)->size(), c.cap) << c.key;
    EXPECT_EQ(a.optional_string(c.key)->value().size(), c.cap) << c.key;
    // The record itself must be accepted although it holds an overlong text, because the cap is
    // applied when the field is read.
    ApiArgs inner = *a.record("over");
    auto r = inner.string(c.key);
    ASSERT_FALSE(r) << c.key;
    EXPECT_EQ(r.error().type, ApiErrorType::kInvalidRequest);
    EXPECT_EQ(r.error().message, fmt::format("argument 'over.{}' must be at most {} bytes of text", c.key, c.cap));
    // Here the overlong text is at the top level, so the expected message has the bare key and no
    // "over." before it.
    auto o = ApiArgs(Json{{c.key, over}}).optional_string(c.key);
    ASSERT_FALSE(o) << c.key;
    EXPECT_EQ(o.error().message, refusal);
  }
}

TEST(ApiArgs, Base64IsStrict) {
  ApiArgs a(kArgs);
  EXPECT_EQ(*a.base64("b64"), "hello");
  EXPECT_EQ(*a.base64("b64_two"), "hi");
  EXPECT_EQ(*a.base64("b64_none"), "");
  // "b64_bad" has 7 characters, as its closing padding sign is left off; "b64_junk" holds an
  // asterisk, which is outside the alphabet; "b64_mid" has padding before its last group of four.
  // "n" is a number and "absent" is not there, and both get the same message as malformed text.
  for (const char* key : {"b64_bad", "b64_junk", "b64_mid", "n", "absent"}) {
    auto r = a.base64(key);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message, std::string("argument '") + key + "' must be base64 text");
  }
}

}  // namespace
}  // namespace kelvarin::server
