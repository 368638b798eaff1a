// The GPU reading: one number from nvidia-smi, else the system-load fallback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gpu_reading.h"
#include "support_lib/temp_dir.h"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;

// Checks how get_gpu_utilization turns the output and exit status of nvidia-smi into a label and a
// load. stub() writes a shell script of that name and puts its folder first on PATH, so each case
// must write its stub before taking the reading.
class GpuTest : public ::testing::Test {
 protected:
  // Puts a stub nvidia-smi that prints `output` and exits with `status` first on PATH.
  void stub(const std::string& output, int status) {
    fs::create_directories("bin");
    std::ofstream("bin/nvidia-smi") << "#!/bin/sh\nprintf '" << output << "'\nexit " << status << "\n";
    fs::permissions("bin/nvidia-smi", fs::perms::owner_all);
    path_.set(fs::absolute("bin").string() + ":/usr/bin:/bin");
  }
  testing::TempWorkDir dir_;
  testing::ScopedEnv path_{"PATH"};
};

TEST_F(GpuTest, ReadsOneNumberElseSystemLoad) {
  struct Case {
    std::string output;
    int status;
    std::string label;
    uint32_t load;
  };
  // Blanks and a plus sign around one number are accepted, a second line is not. 4294967295 is the
  // largest value a uint32_t holds; one more falls back instead of wrapping to 0.
  const std::vector<Case> cases = {
      {"37\\n", 0, "GPU Load", 37},        {" +5 \\n", 0, "GPU Load", 5},
      {"37\\n12\\n", 0, "System Load", 0}, {"37\\n", 1, "System Load", 0},
      {"", 0, "System Load", 0},           {"4294967296", 0, "System Load", 0},
      {"N/A", 0, "System Load", 0},        {"4294967295", 0, "GPU Load", 4294967295u},
  };
  for (const auto& c : cases) {
    stub(c.output, c.status);
    const auto r = get_gpu_utilization();
    EXPECT_EQ(r.label, c.label) << c.output;
    EXPECT_EQ(r.load, c.load) << c.output;
  }
  path_.set("/nonexistent");
  EXPECT_EQ(get_gpu_utilization().label, "System Load");
}

}  // namespace
}  // namespace kelvarin
