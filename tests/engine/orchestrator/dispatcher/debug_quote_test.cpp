// Debug-quoted texts, as the console line of the supervisor's model and the fast-path details
// show them.
#include <gtest/gtest.h>

#include "engine/orchestrator/dispatcher/debug_quote.h"

using kelvarin::dispatcher::debug_quote;

TEST(DebugQuote, Escapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"Open Chrome", "\"Open Chrome\""},
      {"say \"hi\" \\ now", "\"say \\\"hi\\\" \\\\ now\""},
      {"a\tb\r\nc", "\"a\\tb\\r\\nc\""},
      {std::string("nul\0x", 5), "\"nul\\0x\""},
      {"bell\x07", "\"bell\\u{7}\""},
      {"e\xcc\x81", "\"e\xcc\x81\""},    // an acute accent on its letter reads as written
      {"\xcc\x81rm", "\"\\u{301}rm\""},  // on nothing it would draw onto the quote
      {"a\xef\xbf\xb9"
       "b",
       "\"a\\u{fff9}b\""},  // a format character
      {"bad\xff", "\"bad\\u{fffd}\""},
      {"caf\xc3\xa9 \xe2\x80\x94 ok", "\"caf\xc3\xa9 \xe2\x80\x94 ok\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(debug_quote(in), out);
}
