// JSON text written straight into a buffer is byte for byte what the tree's compact dump writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "support/json.h"
#include "support/json_write.h"

namespace kelvarin {
namespace {

TEST(JsonWrite, StringsMatchTheCompactDump) {
  std::string every_control;
  for (char c = 0; c < 0x20; ++c) every_control += c;
  const std::string cases[] = {
      "",
      "plain words",
      "quote \" and backslash \\ and slash /",
      every_control,
      "\x7f delete is kept",
      "caf\xc3\xa9, \xe2\x80\xa8 line separator, \xf0\x9f\x98\x80 emoji",
      // Broken UTF-8 is replaced as the dump replaces it.
      "lone \xff byte",
      "cut \xe2\x80",
      "overlong \xc0\x80",
      "surrogate \xed\xa0\x80",
      "past U+10FFFF \xf4\x90\x80\x80",
  };
  for (const std::string& text : cases) {
    std::string out = "prefix:";
    append_json_string(out, text);
    EXPECT_EQ(out, "prefix:" + to_compact(Json(text))) << text;
  }
}

TEST(JsonWrite, IdsAreDecimalStrings) {
  for (const int64_t id : {int64_t{0}, int64_t{7}, int64_t{-3}, std::numeric_limits<int64_t>::max(),
                           std::numeric_limits<int64_t>::min()}) {
    std::string out;
    append_json_id(out, id);
    EXPECT_EQ(out, "\"" + std::to_string(id) + "\"");
  }
}

}  // namespace
}  // namespace kelvarin
