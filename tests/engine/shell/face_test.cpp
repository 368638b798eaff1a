// The choice of face by the first argument, and the launch line.
#include <gtest/gtest.h>

#include "engine/shell/face.h"

using namespace kelvarin;

// Table-driven checks of two functions that take the argument vector, program path first: one maps
// it to a face, the other renders it as text.
TEST(Face, ChosenByTheFirstArgumentAlone) {
  const struct {
    // Only the second element matters: an empty one still gives the command line, --INFO gives the
    // window though INFO does not, and words after -x change nothing.
    std::vector<std::string> args;
    Face face;
  } cases[] = {
      {{"kelvarin"}, Face::kWindow},
      {{"kelvarin", ""}, Face::kCommandLine},
      {{"kelvarin", "info"}, Face::kCommandLine},
      {{"kelvarin", "--info"}, Face::kCommandLine},
      {{"kelvarin", "INFO"}, Face::kCommandLine},
      {{"kelvarin", "smoke"}, Face::kCommandLine},
      {{"kelvarin", "--smoke"}, Face::kWindow},
      {{"kelvarin", "--INFO"}, Face::kWindow},
      {{"kelvarin", "-x", "what", "now"}, Face::kWindow},
      {{"kelvarin", "what", "is", "the", "time"}, Face::kCommandLine},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_face(c.args), c.face) << c.args.size() << " " << c.args.back();
}

TEST(Face, LaunchLineInDebugListForm) {
  EXPECT_EQ(launch_line({"/usr/bin/kelvarin"}), "📍 Kelvarin launched with args: [\"/usr/bin/kelvarin\"]");
  // Backslashes and double quotes inside an argument are escaped, so C:\k.exe is printed with two
  // backslashes.
  EXPECT_EQ(launch_line({"C:\\k.exe", "say \"hi\""}),
            "📍 Kelvarin launched with args: [\"C:\\\\k.exe\", \"say \\\"hi\\\"\"]");
}
