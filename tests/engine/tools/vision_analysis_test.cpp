// The desktop snapshot against a recording desktop: order of the reads, the source, how answers
// are embedded, and failures passed on unchanged.
#include <gtest/gtest.h>

#include "engine/tools/vision_analysis.h"
#include "support/text.h"

using namespace kelvarin;

namespace {

// Runs run_vision_analysis against a fake DesktopReader that hands back preset answers and logs
// the order of the reads. A test sets state and shot first, runs the tool, then compares the
// returned JSON text or error, and in places the call log. Both fields start out as good answers,
// so a test overrides just the part it is about. A fresh desktop is built for each run because the
// log is not cleared between runs.
class RecordingDesktop : public DesktopReader {
 public:
  ToolResult<std::string> get_state(const std::string& label, std::stop_token) const override {
    calls.push_back("state:" + label);
    return state;
  }
  ToolResult<std::string> screenshot(const std::string& label, std::stop_token) const override {
    calls.push_back("screenshot:" + label);
    return shot;
  }
  // The space in front and the newline at the end are deliberate: SnapshotShape expects the object
  // without them, so the answer has to be embedded as parsed JSON and not pasted in as text.
  ToolResult<std::string> state = std::string(" {\"foreground\":{\"title\":\"Editor\"},\"windows\":[1,2]}\n");
  ToolResult<std::string> shot = std::string(R"({"path":"kelvarin_runtime/artifacts/desktop-1.png","width":1024})");
  // Mutable because the overridden reads are const yet must append to the log.
  mutable std::vector<std::string> calls;
};

}  // namespace

TEST(VisionAnalysis, SnapshotShape) {
  RecordingDesktop desktop;
  auto r = run_vision_analysis(Json::object(), desktop);
  ASSERT_TRUE(r) << tool_error_message(r.error());
  // Comparing the whole text, not parsed JSON, also pins the key order: mode, source, note, state,
  // screenshot.
  EXPECT_EQ(*r, std::string(R"({"mode":"desktop_snapshot","source":"live desktop session","note":")") +
                    std::string(kVisionNote) +
                    R"(","state":{"foreground":{"title":"Editor"},"windows":[1,2]},)"
                    R"("screenshot":{"path":"kelvarin_runtime/artifacts/desktop-1.png","width":1024}})");
  // The comparison above builds its expectation from kVisionNote itself, so it cannot notice an
  // edited note; the fixed length catches an edit that changes the size.
  EXPECT_EQ(kVisionNote.size(), 147u);
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"state:vision_analysis", "screenshot:vision_analysis"}));
}

// Pins which input names the source. A blank image is passed over for path, which is trimmed; an
// input string holding a JSON object is searched for the same keys, otherwise its trimmed text is
// the source; image wins over url even when url is written first.
TEST(VisionAnalysis, Source) {
  const std::pair<Json, std::string> cases[] = {
      {Json{{"other", "x"}}, "live desktop session"},
      {Json("a string input"), "live desktop session"},
      {Json{{"image", "   "}, {"path", "  shot one.png "}}, "shot one.png"},
      {Json{{"input", R"({"url":"https://x/img.png","path":""})"}}, "https://x/img.png"},
      {Json{{"input", "  describe the screen  "}}, "describe the screen"},
      {Json{{"url", "u"}, {"image", "i"}}, "i"},
  };
  for (const auto& [in, source] : cases) {
    RecordingDesktop desktop;
    auto r = run_vision_analysis(in, desktop);
    ASSERT_TRUE(r);
    EXPECT_EQ(Json::parse(*r)["source"], source) << in.dump();
  }
}

TEST(VisionAnalysis, AnswersThatAreNotOneJsonText) {
  const std::pair<std::string, Json> cases[] = {
      {"", Json{{"raw", ""}}},
      {"{\"a\":1} trailing", Json{{"raw", "{\"a\":1} trailing"}}},
      {"plain words", Json{{"raw", "plain words"}}},
      {"42", Json(42)},
      {"\"text\"", Json("text")},
  };
  for (const auto& [answer, embedded] : cases) {
    RecordingDesktop desktop;
    // Both reads get the same text, so one row proves that state and screenshot follow the same
    // embedding rule.
    desktop.state = answer;
    desktop.shot = answer;
    auto r = run_vision_analysis(Json::object(), desktop);
    ASSERT_TRUE(r);
    const Json snapshot = Json::parse(*r);
    EXPECT_EQ(snapshot["state"], embedded) << answer;
    EXPECT_EQ(snapshot["screenshot"], embedded) << answer;
    // The first and last keys are checked here too, since a raw answer must not disturb the order
    // of the snapshot.
    EXPECT_EQ(snapshot.begin().key(), "mode");
    EXPECT_EQ((--snapshot.end()).key(), "screenshot");
  }
}

TEST(VisionAnalysis, FailuresPassUnchanged) {
  RecordingDesktop state_fails;
  state_fails.state = tool_fail(ToolError::execution_failed("vision_analysis", "no display"));
  auto r = run_vision_analysis(Json::object(), state_fails);
  ASSERT_FALSE(r);
  EXPECT_EQ(tool_error_message(r.error()), "Tool 'vision_analysis' failed: no display");
  EXPECT_EQ(state_fails.calls, (std::vector<std::string>{"state:vision_analysis"}));  // no screenshot taken

  RecordingDesktop shot_fails;
  // The state read has already succeeded at this point, yet the result must be the error alone,
  // with no partial snapshot.
  shot_fails.shot = tool_fail(ToolError::execution_failed(
      "vision_analysis", "Failed to prepare runtime artifacts directory: Permission denied"));
  r = run_vision_analysis(Json::object(), shot_fails);
  ASSERT_FALSE(r);
  EXPECT_EQ(tool_error_message(r.error()),
            "Tool 'vision_analysis' failed: Failed to prepare runtime artifacts directory: Permission denied");
}
