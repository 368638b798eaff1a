// Supervisor result: the compact trace form and the Markdown rendering in both of its forms.
#include "engine/orchestrator/supervisor_result.h"
#include "support_lib/temp_dir.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace kelvarin {
namespace {

// Compares the exact text that the supervisor result functions produce, mostly from tables of
// named cases. report() builds a typical result, and a test that needs a different raw response
// sets that field afterwards. The render tests cover two forms: a report with sources, artifacts
// and error, and a shorter one ending in an attachment marker when an entry names an image that
// exists on disk. The second form needs real files, so its fixture writes them to a temporary
// folder. The last two tests call the entry-level helpers directly.
const std::string kWarning =
    "> [!WARNING]\n> **Unverified**: The results above could not be fully grounded with current evidence.";

// Parameters are ordered by how often tests set them, so status comes fifth here but first in the
// struct. hide_evidence is fixed to false and raw_response to "raw", which is not JSON and so
// offers no width or height.
SupervisorResult report(std::string summary, std::vector<std::string> evidence = {},
                        std::vector<std::string> artifacts = {}, bool verified = true, std::string status = "completed",
                        std::optional<std::string> error = std::nullopt) {
  return SupervisorResult{std::move(status),
                          std::move(summary),
                          std::move(evidence),
                          std::move(artifacts),
                          verified,
                          false,
                          std::move(error),
                          "raw"};
}

TEST(SupervisorResultWrite, CompactWithAllKeys) {
  // The expected text is a raw string, so its \n is a backslash and a letter: the line break must
  // come out escaped. A missing error is written as null and empty lists stay as [].
  EXPECT_EQ(write_supervisor_result(report("line one\nline two")),
            R"({"status":"completed","summary":"line one\nline two","evidence":[],"artifacts":[],"verified":true,)"
            R"("hide_evidence":false,"error":null,"raw_response":"raw"})");
  SupervisorResult r{"blocked", "a/b \"q\" é \x01",     {"e1", R"({"url":"u"})"}, {"chart"}, false, true,
                     "",        "---CHART_SVG---<svg/>"};
  EXPECT_EQ(
      write_supervisor_result(r),
      R"({"status":"blocked","summary":"a/b \"q\" é \u0001","evidence":["e1","{\"url\":\"u\"}"],)"
      R"("artifacts":["chart"],"verified":false,"hide_evidence":true,"error":"","raw_response":"---CHART_SVG---<svg/>"})");
}

TEST(SupervisorResultRender, ReportForm) {
  struct Case {
    const char* name;
    SupervisorResult result;
    // Compared whole, so separators count: an empty summary with one note starts with two line
    // breaks, while a wholly empty report gives an empty string.
    std::string expected;
  } cases[] = {
      {"summary alone", report("Done."), "Done."},
      {"headings lose their marks", report("## Result\n\nText line"), "Result\n\nText line"},
      {"indented heading, kept indent, CR LF, outer blank lines", report("\n\n   ### Deep  \r\n  keep\r\nlast\n\n"),
       "Deep\n  keep\nlast"},
      {"unverified completed result warns", report("S", {}, {}, false), "S\n\n" + kWarning},
      {"other statuses do not warn", report("S", {}, {}, false, "unverified"), "S"},
      {"sources",
       report("S",
              {R"({"title":"T","url":"https://www.a.example/p","snippet":"snip"})", R"({"url":"https://b.example"})",
               R"({"title":"No url","snippet":"x"})", R"("https://c.example")", "  https://www.www.d.example/x  ",
               "https://d2.example", "plain note", "---SEARCH_RESULTS---\n[]", "<IMG src=x>", "   ",
               R"([{"title":"A","url":"https://e.example"},"skip",{"url":""}])", "https://d2.example"}),
       "S\n\n**Sources**:\n- [T](https://www.a.example/p): snip\n- [Source](https://b.example)\n"
       "- \"https://c.example\"\n- [d.example](https://www.www.d.example/x)\n- [d2.example](https://d2.example)\n"
       "- plain note\n- [A](https://e.example)\n- [d2.example](https://d2.example)"},
      {"short http text is no link", report("S", {"http"}), "S\n\n**Sources**:\n- [Source](http)"},
      {"artifacts", report("S", {}, {"chart", "https://x.example/a.svg", R"({"title":"T","snippet":"s"})"}),
       "S\n\n**Artifacts**:\n- chart\n- ![Artifact](https://x.example/a.svg)\n- T: s"},
      {"error shown untrimmed", report("S", {}, {}, true, "failed", " boom "), "S\n\nError:  boom "},
      {"blank error hidden", report("S", {}, {}, true, "failed", "  "), "S"},
      {"empty summary still leads", report("", {"note"}), "\n\n**Sources**:\n- note"},
      {"empty everything", report(""), ""},
      {"source image replaces the excuse",
       report("While I cannot directly show images, here is the cat. I cannot show images directly. Enjoy",
              {R"({"title":"Cat","url":"https://c.example","image_url":"https://img.example/cat?id=1"})"}),
       "here is the cat. Enjoy\n\n![Source Image](https://img.example/cat?id=1)\n\n**Sources**:\n"
       "- [Cat](https://c.example)"},
      {"the excuse alone opens no removal",
       report("I cannot show images directly. Here.",
              {R"({"url":"https://c.example","image_url":"https://i.example/1"})"}),
       "I cannot show images directly. Here.\n\n![Source Image](https://i.example/1)\n\n**Sources**:\n"
       "- [Source](https://c.example)"},
      {"image already in the summary",
       report("See https://i.example/1", {R"({"url":"https://c.example","image_url":"https://i.example/1"})"}),
       "See https://i.example/1\n\n**Sources**:\n- [Source](https://c.example)"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the name tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(render_supervisor_result(c.result), c.expected) << c.name;
}

class SupervisorResultScreenshot : public ::testing::Test {
 protected:
  // The file holds three letters, not a picture: the attachment form depends on the name and on
  // the file existing, not on its content. The temporary stream closes at the end of its
  // statement, so the file is complete before the test body runs.
  void SetUp() override {
    shot_ = (dir_ / "shot.png").string();
    std::ofstream(shot_) << "png";
  }
  kelvarin::testing::TempDir dir_{"kelvarin-render"};
  std::string shot_;
};

TEST_F(SupervisorResultScreenshot, Forms) {
  // Never created, so this path has an image extension but no file behind it.
  const std::string missing = (dir_ / "gone.png").string();
  // The dimensions come from the evidence text here, and its trailing space is trimmed in the
  // output.
  SupervisorResult with_dims = report("# Captured", {"Screenshot dimensions: 800x600 "}, {shot_});
  SupervisorResult raw_dims = report("", {}, {shot_});
  SupervisorResult missing_shot = report("", {}, {missing});
  SupervisorResult web_result =
      report("S", {R"({"title":"Cat","url":"https://c.example","image_url":"https://i.example/cat.jpg"})"});
  // The existing image is in the evidence and the missing one in the artifacts, so the search must
  // cover both lists and not stop at the first name.
  SupervisorResult later_shot = report("S", {shot_}, {missing});
  const std::string pdf = (dir_ / "report.pdf").string();
  std::ofstream(pdf) << "pdf";
  // The PDF exists, so only its extension keeps it from being attached. The entry then shows as
  // title, colon and an empty snippet.
  SupervisorResult not_an_image = report("S", {}, {R"({"title":"Report","path":")" + pdf + R"("})"});
  // Any whole number is accepted, even a negative one, hence 1920x-2. The empty summary is
  // replaced by a standard sentence.
  raw_dims.raw_response = R"({"path":"x","width":1920,"height":-2})";
  // The error is set but empty. This form still prints its label, whereas the report form hides a
  // blank error.
  SupervisorResult fractional = report("S", {}, {shot_}, true, "completed", "");
  fractional.raw_response = R"({"width":1.5,"height":2})";
  SupervisorResult too_big = report("S", {}, {shot_});
  // This width is 2^63, one more than a signed 64-bit integer can hold, so no dimensions line
  // appears.
  too_big.raw_response = R"({"width":9223372036854775808,"height":2})";
  // An image extension anywhere makes the whole entry the path; without one, the "path" member counts.
  const std::string bmp = (dir_ / "capture.bmp").string();
  std::ofstream(bmp) << "bmp";
  // Unverified and completed, with a note and an artifact, this would give a warning and two lists
  // in the report form; the attachment form drops them all.
  SupervisorResult from_path_member =
      report("S", {"note", R"({"path":")" + bmp + R"(","kind":"bmp"})"}, {"chart"}, false);
  // Because .png occurs in the text, the whole JSON string is taken as the path and no such file
  // exists. The report form follows, and the object has no url to list, leaving just the summary.
  SupervisorResult whole_entry = report("S", {R"({"path":")" + shot_ + R"("})"});
  struct Case {
    const char* name;
    SupervisorResult result;
    std::string expected;
  } cases[] = {
      {"existing file", with_dims,
       "Captured\n\nScreenshot dimensions: 800x600\n\nScreenshot attached below.\n\n[[ATTACH_IMAGE:" + shot_ + "]]"},
      {"dimensions from the raw response", raw_dims,
       "Desktop screenshot captured successfully.\n\nDimensions: 1920x-2.\n\nScreenshot attached below.\n\n"
       "[[ATTACH_IMAGE:" +
           shot_ + "]]"},
      {"a missing image keeps the report form", missing_shot, "\n\n**Artifacts**:\n- " + missing},
      {"a web result that names a picture keeps its sources", web_result,
       "S\n\n![Source Image](https://i.example/cat.jpg)\n\n**Sources**:\n- [Cat](https://c.example)"},
      {"a missing image is passed over for an existing one", later_shot,
       "S\n\nScreenshot attached below.\n\n[[ATTACH_IMAGE:" + shot_ + "]]"},
      {"an existing file that is no image keeps the report form", not_an_image, "S\n\n**Artifacts**:\n- Report: "},
      {"fractional width, empty error shown", fractional,
       "S\n\nScreenshot attached below.\n\nError: \n\n[[ATTACH_IMAGE:" + shot_ + "]]"},
      {"width out of range", too_big, "S\n\nScreenshot attached below.\n\n[[ATTACH_IMAGE:" + shot_ + "]]"},
      {"path member of an evidence object; no warning or sources", from_path_member,
       "S\n\nScreenshot attached below.\n\n[[ATTACH_IMAGE:" + bmp + "]]"},
      {"an entry naming a .png is taken whole, and no such file exists", whole_entry, "S"},
  };
  for (const Case& c : cases) EXPECT_EQ(render_supervisor_result(c.result), c.expected) << c.name;
}

// Plain text is trimmed, but a path member is returned as decoded, with its outer spaces kept. A
// path that is not a string gives nothing, and neither does an array.
TEST(SupervisorResultRender, FindImagePaths) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  } cases[] = {
      {"  Saved to /tmp/Shot.PNG now \n", "Saved to /tmp/Shot.PNG now"},
      {R"({"title":"x","image_url":"https://i.example/a.webp"})",
       R"({"title":"x","image_url":"https://i.example/a.webp"})"},
      {R"({"path":" C:\\shots\\a.bmp "})", " C:\\shots\\a.bmp "},
      {R"({"path":5})", std::nullopt},
      {R"(["a.gif"])", std::nullopt},
      {"a photo.jpeg", "a photo.jpeg"},
      {"nothing here", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_image_paths(c.text), c.expected) << c.text;
}

TEST(SupervisorResultRender, FormatEvidenceItem) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {R"({"title":"T","snippet":"S"})", "T: S"},
      {R"({})", "Source: "},
      {R"({"url":"https://www.a.example/p"})", "[a.example](https://www.a.example/p)"},
      {R"({"title":"","url":"https://a.example","snippet":"s"})", "[](https://a.example): s"},
      {R"({"title":"T","url":"u","image_url":"https://i.example/x"})", "[T](u)\n\n![T](https://i.example/x)"},
      {R"(["https://a.example"])", R"(["https://a.example"])"},
      {R"("https://a.example")", R"("https://a.example")"},
      {"https://x.example/y\r\nmore text", "[x.example](https://x.example/y)"},
      {"see https://x.example/y", "see https://x.example/y"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_evidence_item(c.text), c.expected) << c.text;
  // The extension matches in either case but the https scheme must be lower case. Entries that do
  // not qualify pass through unchanged, so order and count are kept.
  EXPECT_EQ(format_artifact_images({"https://x.example/a.SVG", "HTTPS://x.example/a.svg", "ftp://x/a.svg", "chart"}),
            (std::vector<std::string>{"![Artifact](https://x.example/a.SVG)", "HTTPS://x.example/a.svg",
                                      "ftp://x/a.svg", "chart"}));
}

}  // namespace
}  // namespace kelvarin
