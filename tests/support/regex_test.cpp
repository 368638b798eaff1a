// Replacing and walking matches: every match in order, empty matches stepping over one whole
// character, groups in the replacement, and a large subject walked in one pass.
#include <gtest/gtest.h>

#include "support/regex.h"

namespace kelvarin {
namespace {

TEST(Regex, ReplaceAll) {
  struct Case {
    const char* pattern;
    const char* subject;
    const char* replacement;
    const char* want;
  };
  const Case cases[] = {
      {"(?is)<[^>]+>", "<p>a<b>b</b>\n<i\nx>c", " ", " a b \n c"},
      {"x*", "aé", "-", "-a-é-"},  // empty matches step over a whole character
      {"(\\w+)@(\\w+)", "me@host, you@there", "$2 at $1", "host at me, there at you"},
      {"(?<user>\\w+)@", "me@host", "${user}:$$", "me:$host"},
      {"\\s+", " \t a \u00a0 b\n", " ", " a b "},
      {"q", "no match here", "Q", "no match here"},
      {"(?is)<script[^>]*>.*?</script>", "a<script>x</script>b<SCRIPT src=1>y</script>c<script>", " ", "a b c<script>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regex::must(c.pattern).replace_all(c.subject, c.replacement), c.want) << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, WalksEveryMatchOfALargeSubjectInOrder) {
  std::string subject;
  for (int i = 0; i < 200000; ++i) subject += "<t" + std::to_string(i) + ">w";
  const Regex tag = Regex::must("<t(\\d+)>");
  int expected = 0;
  bool in_order = true;
  tag.for_each_match(subject,
                     [&](const RegexMatch& m) { in_order = in_order && m.str(1) == std::to_string(expected++); });
  EXPECT_TRUE(in_order);
  EXPECT_EQ(expected, 200000);
  EXPECT_EQ(tag.find_all(subject).size(), 200000u);
  EXPECT_EQ(tag.replace_all(subject, ""), std::string(200000, 'w'));
}

}  // namespace
}  // namespace kelvarin
