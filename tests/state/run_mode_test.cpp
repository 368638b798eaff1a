// The choice of face by the first argument, and the launch line's list form.
#include <gtest/gtest.h>

#include "state/run_mode.h"

namespace kelvarin {
namespace {

// Compares `choose_face` and `debug_list` with fixed results for whole argument lists, program
// name first; the second function also labels the failing rows of the first test.
TEST(ChooseFace, FirstArgumentAloneDecides) {
  struct Case {
    std::vector<std::string> args;
    Face face;
  };
  // No argument means the window, while an empty one already counts as a command line. Dashed
  // words open the window except for exact `--info` and `--serve`, and `--serve` counts only in
  // first place.
  const Case cases[] = {
      {{"kelvarin"}, Face::kWindow},
      {{"kelvarin", ""}, Face::kCommandLine},
      {{"kelvarin", "info"}, Face::kCommandLine},
      {{"kelvarin", "--info"}, Face::kCommandLine},
      {{"kelvarin", "INFO"}, Face::kCommandLine},
      {{"kelvarin", "--INFO"}, Face::kWindow},
      {{"kelvarin", "smoke"}, Face::kCommandLine},
      {{"kelvarin", "--smoke"}, Face::kWindow},
      {{"kelvarin", "-v"}, Face::kWindow},
      {{"kelvarin", "-x", "what", "is", "this"}, Face::kWindow},
      {{"kelvarin", "what", "is", "the", "weather"}, Face::kCommandLine},
      {{"kelvarin", "--serve"}, Face::kServeOnly},
      {{"kelvarin", "--serve=1"}, Face::kWindow},
      {{"kelvarin", "info", "--serve"}, Face::kCommandLine},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_face(c.args), c.face) << debug_list(c.args);
  }
}

TEST(DebugList, QuotesAndEscapes) {
  EXPECT_EQ(debug_list({"/usr/bin/kelvarin"}), R"(["/usr/bin/kelvarin"])");
  // The first argument holds one backslash and the second bare quotes; each gains a backslash in
  // the list.
  EXPECT_EQ(debug_list({"C:\\k.exe", "say \"hi\"", ""}), R"(["C:\\k.exe", "say \"hi\"", ""])");
  EXPECT_EQ(debug_list({}), "[]");
}

}  // namespace
}  // namespace kelvarin
