// The recent-conversation lines built from stored messages without their marker lines.
#include <gtest/gtest.h>

#include "engine/orchestrator/context_markers.h"

using namespace kelvarin;

namespace {
// Turns stored messages into the short history a model is shown. format_history_lines keeps the
// newest messages up to a limit, writes the role in capitals and cuts long contents, and
// recent_conversation_context puts a heading above such lines. The tests build messages with just
// a role and content.
Message msg(std::string role, std::string content) {
  Message m;
  m.role = std::move(role);
  m.content = std::move(content);
  return m;
}
}  // namespace

TEST(ContextMarkers, HistoryLinesKeepTheLastSix) {
  std::vector<Message> seven;
  // Odd numbers are the user's, so dropping m1 leaves an assistant line in front.
  for (int i = 1; i <= 7; ++i) seven.push_back(msg(i % 2 ? "user" : "assistant", "m" + std::to_string(i)));
  auto lines = format_history_lines(seven, 6);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines.front(), "[ASSISTANT]: m2");
  EXPECT_EQ(lines.back(), "[USER]: m7");
  EXPECT_EQ(format_history_lines({msg("system", "x"), msg("user", "y")}, 6),
            (std::vector<std::string>{"[SYSTEM]: x", "[USER]: y"}));
}

TEST(ContextMarkers, HistoryTextIsCutOnACharacterBoundary) {
  const std::string exact(300, 'a');
  EXPECT_EQ(format_history_lines({msg("user", exact)}, 6)[0], "[USER]: " + exact);
  // The 301st byte is cut off without any mark of the cut.
  EXPECT_EQ(format_history_lines({msg("user", exact + "b")}, 6)[0], "[USER]: " + exact);
  // bytes 300 and 301 form one two-byte character: the cut falls after byte 299
  const std::string split = std::string(299, 'a') + "é";
  // A plain cut at 300 bytes would leave half of the character and invalid UTF-8.
  EXPECT_EQ(format_history_lines({msg("user", split)}, 6)[0], "[USER]: " + std::string(299, 'a'));
}

TEST(ContextMarkers, RecentContextNeedsThreeMessages) {
  EXPECT_EQ(recent_conversation_context({msg("user", "a"), msg("assistant", "b")}), "");
  EXPECT_EQ(recent_conversation_context({msg("user", "a"), msg("assistant", "b"), msg("user", "c")}),
            "Recent conversation context (current session only):\n[USER]: a\n[ASSISTANT]: b\n[USER]: c");
}
