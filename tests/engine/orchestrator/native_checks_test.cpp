// Native result checks and artifact kinds: what counts as the desktop tool's own answer, and how a
// step output is typed and labelled.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/orchestrator/artifact_kind.h"
#include "engine/orchestrator/native_checks.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;

// Each row names its own predicate, so one loop covers four checks. The rows pin how narrow the
// checks are: a find_files object without a results array is refused, a browser_count of 0 passes
// while -1 and 2.0 do not, and a process list needs a total above 0 and must be an object, not an
// array around one.
TEST(NativeChecks, PerTextTests) {
  const struct {
    // A plain function pointer: a check added to the table must be a free function with exactly
    // this signature.
    bool (*test)(std::string_view);
    const char* text;
    bool expect;
  } cases[] = {
      {text_has_file_search, R"({"action":"find_files","query":"x","results":[]})", true},
      {text_has_file_search, R"({"action": "find_files", "results": []})", true},
      {text_has_file_search, R"({"action": "find_files", "query": "x"})", false},
      {text_has_file_search, "the results are in", false},
      {text_has_browser_state, R"({"action": "browser_state", "browser_count": 0})", true},
      {text_has_browser_state, R"({"action": "browser_state", "browser_count": -1})", false},
      {text_has_browser_state, R"({"action": "browser_state", "browser_count": 2.0})", false},
      {text_has_process_list, R"({"action": "list_processes", "background_count": 0, "total_processes": 0})", false},
      {text_has_process_list, R"({"action": "list_processes", "background_count": 0, "total_processes": 3})", true},
      {text_has_process_list, "Here are the Current Background Tasks", true},
      {text_has_process_list, R"([{"action": "list_processes", "total_processes": 3}])", false},
      // A failure that mentions a screenshot is not a screenshot.
      {text_has_screenshot, "Screenshot failed: no display", false},
      {text_has_screenshot, "saved to C:/shots/desktop.PNG", false},
      {text_has_screenshot,
       R"({"action":"screenshot","path":"/tmp/k/desktop-1.png","width":1,"height":1,"left":0,"top":0})", true},
      {text_has_screenshot,
       R"(Done: {"action":"screenshot","path":"/tmp/k/d.png","width":1,"height":1,"left":0,"top":0} ok)", true},
      {text_has_screenshot, R"({"action":"screenshot","error":"x"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.test(c.text), c.expect) << c.text;
}

// A bare path counts once the file is really there. The table above refuses "saved to
// C:/shots/desktop.PNG", where the path sits inside a sentence.
TEST(NativeChecks, ExistingImageFileCountsAsScreenshot) {
  kelvarin::testing::TempWorkDir dir;
  // Written by relative name and then read through dir.path(), so the test relies on TempWorkDir
  // having made its folder the working directory.
  std::ofstream("shot.png") << "png";
  EXPECT_TRUE(text_has_screenshot((dir.path() / "shot.png").string()));
  std::vector<std::string> none;
  std::string empty;
  // The four result texts are empty, so the answer of any_text below can come from its second
  // argument alone: false for an empty one, true for the path of the image.
  ResultTexts r{none, none, empty, empty};
  EXPECT_FALSE(any_text(r, "", text_has_screenshot));
  EXPECT_TRUE(any_text(r, (dir.path() / "shot.png").string(), text_has_screenshot));
}

// Order of the tests matters for texts that fit several kinds. The lower-case https address is a
// link although it ends in .png, while the upper-case one falls through to the image test. A bare
// 42 is a record, but 3.5 is typed as a file.
TEST(ArtifactKind, InfersKindAndContentType) {
  kelvarin::testing::TempWorkDir dir;
  // Gives the "folder" row something that exists: a name without extension is then a file, not a
  // note.
  std::filesystem::create_directory("folder");
  const struct {
    const char* text;
    const char* kind;
    const char* type;
  } cases[] = {
      {"https://x.test/a.png", "link", "text/uri-list"},
      {"HTTPS://x.test/a.png", "image", "image/png"},
      {"report.pdf", "file", "application/pdf"},
      {"notes.zzz", "file", "application/octet-stream"},
      {"Task finished.", "note", "text/plain"},
      {".gitignore", "note", "text/plain"},
      {"42", "record", "application/json"},
      {"null", "record", "application/json"},
      {R"({"a":1})", "record", "application/json"},
      {"3.5", "file", "application/octet-stream"},
      {"folder", "file", "application/octet-stream"},
      {"  /var/tmp/desktop-1.PNG  ", "image", "image/png"},
      {"/api/chat is down", "note", "text/plain"},
  };
  for (const auto& c : cases) {
    auto k = infer_artifact_kind(c.text);
    EXPECT_EQ(k.kind, c.kind) << c.text;
    EXPECT_EQ(k.content_type, c.type) << c.text;
  }
}

// The label comes from the content where that has a usable name, and otherwise from the given step
// text. Here ".." yields no name, so "fallback step" is used.
TEST(ArtifactKind, Labels) {
  // Longer than the 72 characters a label may have, so the note row shows the cut; the blank given
  // text there makes the content the source.
  const std::string note100(100, 'n');
  const struct {
    const char* kind;
    std::string given;
    std::string content;
    std::string expect;
  } cases[] = {
      {"image", "step", "/r/artifacts/DeskTop-2026.png", "Desktop Screenshot"},
      {"image", "step", "/r/chart.png", "chart.png"},
      {"file", "step", "C:\\docs\\report.pdf\\", "report.pdf"},
      {"link", "step", "https://x", "Linked Artifact"},
      {"note", "   ", note100, std::string(72, 'n')},
      {"note", std::string(80, 's') + " ", "c", std::string(72, 's')},
      {"file", "fallback step", "..", "fallback step"},
  };
  for (const auto& c : cases) EXPECT_EQ(artifact_label(c.kind, c.given, c.content), c.expect) << c.content;
}
