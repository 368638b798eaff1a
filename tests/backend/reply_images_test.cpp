// Image references in replies: marker lines, markdown links, bare paths, and what is dropped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "backend/reply_images.h"
#include "support_lib/temp_dir.h"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;

// Gives the extractor real files to find, since a path counts only if something exists there.
// SetUp fills a temporary directory, p() turns a name into a full path in it, and the table test
// wraps such paths in the different forms a reply may use. The content type test needs no files
// and so does without the fixture.
class ReplyImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"screen.png", "a.JPG", "chart.png", "b.gif", "x.webp", "shot.PNG"})
      std::ofstream(dir_ / name) << "img";
    // A directory with an image's name: the table expects it to be accepted, so the extractor asks
    // whether the path exists, not whether it is a regular file.
    fs::create_directories(dir_ / "folder.png");
  }
  std::string p(const char* name) { return (dir_ / name).string(); }
  testing::TempDir dir_{"kelvarin-img"};
};

TEST_F(ReplyImagesTest, FindsEachFormOnce) {
  const std::string d = dir_.path().string();
  struct Case {
    std::string what;
    std::string content;
    std::vector<std::string> expected;
  };
  // A bare path must fill its line apart from list marks, quotes and closing punctuation: "-
  // path." is found, "Saved to: path" is not. Repeats are dropped by the cleaned path, so "/b.gif"
  // and "//b.gif" in the same directory give one entry, and the results keep the order of the
  // text.
  const std::vector<Case> cases = {
      {"marker line", "  [[ATTACH_IMAGE: " + p("screen.png") + " ]]  ", {p("screen.png")}},
      {"blank marker", "[[ATTACH_IMAGE:   ]]", {}},
      {"marker not filling the line", "see [[ATTACH_IMAGE:" + p("screen.png") + "]]", {}},
      {"markdown link", "Here: ![shot](" + p("a.JPG") + ")", {p("a.JPG")}},
      {"file url", "![x](file://" + p("b.gif") + ")", {p("b.gif")}},
      {"web address", "![x](https://example.com/a.png)", {}},
      {"ordinary link first", "[t](target) and ![i](" + p("screen.png") + ")", {}},
      {"list item with period", "- " + p("chart.png") + ".", {p("chart.png")}},
      {"starred, quoted", "* * `\"" + p("x.webp") + ";\"`", {p("x.webp")}},
      {"prose before path", "Saved to: " + p("chart.png"), {}},
      {"heading with colon", "Screenshots:", {}},
      {"missing file", p("nope.png"), {}},
      {"relative path", "chart.png", {}},
      {"not an image", p("a.txt"), {}},
      {"directory named .png", p("folder.png"), {p("folder.png")}},
      {"upper-case extension", p("shot.PNG"), {p("shot.PNG")}},
      {"same image twice, marker then link",
       "[[ATTACH_IMAGE:" + p("screen.png") + "]]\n![again](" + p("screen.png") + ")",
       {p("screen.png")}},
      {"doubled separators are the same path", d + "/b.gif\n" + d + "//b.gif", {d + "/b.gif"}},
      {"order of appearance, CR LF lines",
       p("chart.png") + "\r\n" + p("screen.png") + "\r\n",
       {p("chart.png"), p("screen.png")}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_image_path(c.content), c.expected) << c.what;
}

// Only the name is looked at; none of these files exists. An unknown extension such as .tiff gives
// an empty string, not a general type.
TEST(ImageContentType, ByExtensionIgnoringCase) {
  EXPECT_EQ(image_content_type("a.PNG"), "image/png");
  EXPECT_EQ(image_content_type("a.jpeg"), "image/jpeg");
  EXPECT_EQ(image_content_type("a.JpG"), "image/jpeg");
  EXPECT_EQ(image_content_type("a.bmp"), "image/bmp");
  EXPECT_EQ(image_content_type("a.webp"), "image/webp");
  EXPECT_EQ(image_content_type("a.tiff"), "");
}

}  // namespace
}  // namespace kelvarin
