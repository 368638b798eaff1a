// Agent record: strict reading of both JSON forms, the exact error texts, and the compact writer.
#include "records/agent_info.h"

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

// The JSON text of full_agent(); a change to one needs the same change in the other. Other tests
// cut off its first or last character to splice in more keys, so it must begin with the opening
// brace and end with the closing one, with no space around them.
const std::string kFull =
    R"({"id":7,"name":"Web Agent","description":"d","tools":["a","b"],"instructions":"i","model":"m",)"
    R"("domain":"web","version":"1.0","code":"x = 1","source_files":["x.py"]})";

// Gives every field the tests compare a value that is not empty, so a reader or writer that drops
// one cannot pass unnoticed. Callers get a fresh object and may alter it freely.
AgentInfo full_agent() {
  AgentInfo a;
  a.id = 7;
  a.name = "Web Agent";
  a.description = "d";
  a.tools = {"a", "b"};
  a.instructions = "i";
  a.model = "m";
  a.domain = "web";
  a.version = "1.0";
  a.code = "x = 1";
  a.source_files = {"x.py"};
  return a;
}

TEST(AgentInfoRead, AcceptedForms) {
  // Expected for two different inputs: a record without the code key and one where code is null
  // both read as no value.
  AgentInfo no_code = full_agent();
  no_code.code.reset();
  AgentInfo empty_tools = full_agent();
  empty_tools.tools.clear();
  AgentInfo negative = full_agent();
  negative.id = -42;
  // The row with unknown keys puts them in front by taking kFull without its opening brace and
  // supplying a new one. The array form carries no keys, so its values must come in the order id,
  // name, description, tools, instructions, model, domain, version, code, source_files.
  struct Case {
    const char* name;
    std::string text;
    AgentInfo expected;
  } cases[] = {
      {"object form", kFull, full_agent()},
      {"keys in another order",
       R"({"source_files":["x.py"],"code":"x = 1","version":"1.0","domain":"web","model":"m",)"
       R"("instructions":"i","tools":["a","b"],"description":"d","name":"Web Agent","id":7})",
       full_agent()},
      {"unknown keys skipped, nested ones too",
       R"({"created_at":"2026-01-01","extra":{"a":[1,{"b":null}]},"more":[[],{}],)" + kFull.substr(1), full_agent()},
      {"code missing",
       R"({"id":7,"name":"Web Agent","description":"d","tools":["a","b"],"instructions":"i",)"
       R"("model":"m","domain":"web","version":"1.0","source_files":["x.py"]})",
       no_code},
      {"code null",
       R"({"id":7,"name":"Web Agent","description":"d","tools":["a","b"],"instructions":"i",)"
       R"("model":"m","domain":"web","version":"1.0","code":null,"source_files":["x.py"]})",
       no_code},
      {"empty tools",
       R"({"id":7,"name":"Web Agent","description":"d","tools":[],"instructions":"i",)"
       R"("model":"m","domain":"web","version":"1.0","code":"x = 1","source_files":["x.py"]})",
       empty_tools},
      {"negative id",
       R"({"id":-42,"name":"Web Agent","description":"d","tools":["a","b"],"instructions":"i",)"
       R"("model":"m","domain":"web","version":"1.0","code":"x = 1","source_files":["x.py"]})",
       negative},
      {"array form", R"([7,"Web Agent","d",["a","b"],"i","m","web","1.0","x = 1",["x.py"]])", full_agent()},
      {"array form with null code", R"([7,"Web Agent","d",["a","b"],"i","m","web","1.0",null,["x.py"]])", no_code},
      {"whitespace around", " \t\r\n" + kFull + " \n\t\r ", full_agent()},
  };
  for (const Case& c : cases) {
    auto r = parse_agent_info(c.text);
    // Stops the test at the first refused row, because the next line dereferences the result and
    // needs a value there.
    ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

TEST(AgentInfoRead, ErrorTexts) {
  // Starts with a comma so that it completes a prefix such as {"id":1 into a whole record. It
  // leaves out code, which may be absent, so the only fault in a row is the one its prefix brings
  // in.
  const std::string tail = R"(,"name":"n","description":"d","tools":[],"instructions":"i","model":"m",)"
                           R"("domain":"w","version":"v","source_files":[]})";
  // Columns count from 1 and point at the last character read. In {"id":"1" the key and colon take
  // 6 characters and the string 3, hence column 9; a missing field is reported at the closing
  // brace, so {"id":1} gives column 8. A map where a list belongs is refused at its opening brace.
  // The row at index 23 gets its expected text after the table, since its column depends on the
  // length of tail: 7 for the prefix, then tail, a space and the x. A row added above it shifts
  // that index.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"{}", "missing field `id` at line 1 column 2"},
      {R"({"id":1})", "missing field `name` at line 1 column 8"},
      {R"({"id":1,"name":"n","description":"d","tools":[],"instructions":"i","model":"m","domain":"w","version":"v"})",
       "missing field `source_files` at line 1 column 106"},
      {R"({"ID":1,"name":"n"})", "missing field `id` at line 1 column 19"},
      {R"({"id":1,"id":1)" + tail, "duplicate field `id` at line 1 column 12"},
      {R"({"id":"1")" + tail, "invalid type: string \"1\", expected i64 at line 1 column 9"},
      {R"({"id":1.0)" + tail, "invalid type: floating point `1.0`, expected i64 at line 1 column 9"},
      {R"({"id":1e3)" + tail, "invalid type: floating point `1000.0`, expected i64 at line 1 column 9"},
      {R"({"id":true)" + tail, "invalid type: boolean `true`, expected i64 at line 1 column 10"},
      {R"({"id":null)" + tail, "invalid type: null, expected i64 at line 1 column 10"},
      {R"({"id":9223372036854775808)" + tail,
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 25"},
      {R"({"id":1,"name":null})", "invalid type: null, expected a string at line 1 column 19"},
      {R"({"id":1,"tools":null})", "invalid type: null, expected a sequence at line 1 column 20"},
      {R"({"id":1,"tools":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 19"},
      {R"({"id":1,"tools":["a",2]})", "invalid type: integer `2`, expected a string at line 1 column 22"},
      {R"({"id":1,"tools":{}})", "invalid type: map, expected a sequence at line 1 column 17"},
      {R"("agent")", "invalid type: string \"agent\", expected struct AgentInfo at line 1 column 7"},
      {"42", "invalid type: integer `42`, expected struct AgentInfo at line 1 column 2"},
      {"null", "invalid type: null, expected struct AgentInfo at line 1 column 4"},
      {R"([7,"n","d",[],"i","m","w","v",null])",
       "invalid length 9, expected struct AgentInfo with 10 elements at line 1 column 35"},
      {"[]", "invalid length 0, expected struct AgentInfo with 10 elements at line 1 column 2"},
      {R"([7,"n","d",[],"i","m","w","v",null,[],1])", "trailing characters at line 1 column 38"},
      {R"([7,"n","d",[],"i","m","w","v",null,[],])", "trailing comma at line 1 column 39"},
      {R"({"id":7)" + tail + " x", "invalid type: no such case"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"id":7)", "EOF while parsing an object at line 1 column 7"},
      {"[7", "EOF while parsing a list at line 1 column 2"},
      {R"({"id":)", "EOF while parsing a value at line 1 column 6"},
      {"{\"id\":7,\n\"name\":x}", "expected value at line 2 column 8"},
      {R"({"id" 7})", "expected `:` at line 1 column 7"},
      {R"({"id":7 "name":"n"})", "expected `,` or `}` at line 1 column 14"},
      {R"({id:7})", "key must be a string at line 1 column 2"},
      {R"({"id":7,})", "trailing comma at line 1 column 9"},
      {R"({"id":7,"name":"a)", "EOF while parsing a string at line 1 column 17"},
  };
  // Text after the record: whitespace is fine, anything else is not.
  cases[23].error = "trailing characters at line 1 column " + std::to_string(7 + tail.size() + 2);
  for (const Case& c : cases) {
    auto r = parse_agent_info(c.text);
    // A row that reads successfully has no error to compare, so the test ends here before error()
    // is called.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error) << c.text;
  }
}

TEST(AgentInfoRead, RepeatedKeyIsRefusedEvenWithEqualValues) {
  // Drops the closing brace of kFull, then adds a second code key with the same value and a new
  // brace.
  auto r = parse_agent_info(kFull.substr(0, kFull.size() - 1) + R"(,"code":"x = 1"})");
  ASSERT_FALSE(r);
  // rfind with start 0 can match only at the beginning, so this is a prefix test. It leaves the
  // line and column open, which would otherwise change with the length of kFull.
  EXPECT_EQ(r.error().to_string().rfind("duplicate field `code`", 0), 0u) << r.error().to_string();
}

TEST(AgentInfoWrite, CompactInFieldOrder) {
  // Only id and name are set. Empty strings and lists are still written out, and an absent code
  // becomes null instead of losing its key, so the output has all ten keys whatever the record
  // holds.
  AgentInfo listed;  // as a listing builds it for an agent with NULL columns and nothing linked
  listed.id = 12;
  listed.name = "Bare";
  EXPECT_EQ(write_agent_info(listed),
            R"({"id":12,"name":"Bare","description":"","tools":[],"instructions":"","model":"","domain":"",)"
            R"("version":"","code":null,"source_files":[]})");

  AgentInfo a = full_agent();
  a.id = -5;
  a.description = "line one\nline \"two\"\t\\ / \x01 é 🚀";
  EXPECT_EQ(write_agent_info(a),
            R"({"id":-5,"name":"Web Agent","description":"line one\nline \"two\"\t\\ / \u0001 é 🚀",)"
            R"("tools":["a","b"],"instructions":"i","model":"m","domain":"web","version":"1.0","code":"x = 1",)"
            R"("source_files":["x.py"]})");
}

TEST(AgentInfoWrite, RoundTrips) {
  AgentInfo no_code = full_agent();
  no_code.code.reset();
  AgentInfo big = full_agent();
  // Doubles of this size lie 1024 apart, so this odd number would come back changed if the reader
  // or writer passed it through one.
  big.id = 7424389327368704001;  // a snowflake beyond 2^53
  big.instructions = "multi\r\nline\b\f with ]] and \"quotes\"";
  // The default record joins the list to show that empty strings, empty lists and an absent code
  // survive both directions.
  for (const AgentInfo& a : {full_agent(), no_code, big, AgentInfo{}}) {
    auto r = parse_agent_info(write_agent_info(a));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, a);
  }
}

TEST(AgentInfo, CopySharesNothing) {
  // The copy gets a longer list and another name. Comparing the original with a newly built
  // record, rather than with the copy, shows any change that reached it through shared storage.
  AgentInfo original = full_agent();
  AgentInfo copy = original;
  copy.tools.push_back("c");
  copy.name = "Edited";
  EXPECT_EQ(original, full_agent());
}

}  // namespace
}  // namespace kelvarin
