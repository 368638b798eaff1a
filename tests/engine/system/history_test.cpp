// The conversation as model input: roles, marker-free texts, attachments as image or file parts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/system/process_request.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;

// The media type is picked from a short list, not copied through: png, gif and webp keep their
// names, and the other types tried here end as image/jpeg. So image/jpg is corrected to its
// registered name, and image/bmp gets the same label.
TEST(History, MediaTypes) {
  EXPECT_EQ(image_media_type("image/png"), "image/png");
  EXPECT_EQ(image_media_type("image/gif"), "image/gif");
  EXPECT_EQ(image_media_type("image/webp"), "image/webp");
  EXPECT_EQ(image_media_type("image/jpg"), "image/jpeg");
  EXPECT_EQ(image_media_type("image/bmp"), "image/jpeg");
}

// Five messages go in and five come out in the same order. A user message becomes a text part
// followed by one part per attachment, so attachment n of the fourth message is checked at parts[n
// + 1]. An attachment that cannot be used leaves a note in its place and does not shift the ones
// after it.
TEST(History, MessagesBecomeChatMessages) {
  const kelvarin::testing::TempDir tmp("kelvarin-hist");
  const std::filesystem::path& dir = tmp.path();
  // Three bytes that are no real image are enough: the file has to be readable and not empty, but
  // nothing decodes it.
  std::ofstream(dir / "a.png", std::ios::binary) << "PNG";
  std::ofstream(dir / "empty.jpg", std::ios::binary);
  std::filesystem::create_directory(dir / "folder.png");

  auto message = [](std::string role, std::string content, std::vector<Attachment> attachments = {}) {
    Message m;
    m.role = std::move(role);
    m.content = std::move(content);
    m.attachments = std::move(attachments);
    return m;
  };
  auto attachment = [](std::string name, std::string path, std::string type) {
    Attachment a;
    a.filename = std::move(name);
    a.file_path = std::move(path);
    a.content_type = std::move(type);
    return a;
  };
  // The first message holds nothing but marker lines and the third only blanks. Both would leave
  // no text, so each gets a placeholder named after its role. The system note is passed on under
  // the assistant role with its text unchanged.
  const auto history = build_history({
      message("user", "ARTIFACT_CONTEXT:\n[[ARTIFACT_REF:{}]]"),
      message("system", "note"),
      message("assistant", "  \n "),
      message("user", "look",
              {attachment("a.png", (dir / "a.png").string(), "image/png"),
               attachment("gone.png", (dir / "gone.png").string(), "image/png"),
               attachment("empty.jpg", (dir / "empty.jpg").string(), "image/jpg"),
               attachment("doc.pdf", "kelvarin_files/doc.pdf", "application/pdf"),
               attachment("upper.png", (dir / "a.png").string(), "IMAGE/PNG"),
               attachment("folder.png", (dir / "folder.png").string(), "image/png")}),
      message("assistant", "reply", {attachment("x.png", (dir / "a.png").string(), "image/png")}),
  });
  // An assertion that ends the test, because the checks below index into the history. The same
  // holds for the part count further down.
  ASSERT_EQ(history.size(), 5u);
  EXPECT_EQ(history[0].text(), "(user message)");
  EXPECT_EQ(history[1].role, "assistant");
  EXPECT_EQ(history[1].text(), "note");
  EXPECT_EQ(history[2].text(), "(assistant message)");
  const auto& parts = history[3].parts;
  ASSERT_EQ(parts.size(), 7u);
  EXPECT_EQ(parts[1].kind, llm::ContentPart::Kind::kImage);
  EXPECT_EQ(parts[1].media_type, "image/png");
  EXPECT_EQ(parts[1].base64, "");  // no request sends an earlier image: its bytes stay unread
  EXPECT_EQ(parts[2].text, "\n[Attached Image: gone.png — could not read: No such file or directory]");
  EXPECT_EQ(parts[3].text, "\n[Attached Image: empty.jpg — file appears empty]");
  // A file that is no image is only named with its path. Nothing opens it, so the missing doc.pdf
  // gives no error, unlike gone.png.
  EXPECT_EQ(parts[4].text, "\n[Attached File: doc.pdf (Path: kelvarin_files/doc.pdf)]");
  // The type is compared with its case: IMAGE/PNG is not taken for an image, though the path leads
  // to the same readable a.png.
  EXPECT_EQ(parts[5].text, "\n[Attached File: upper.png (Path: " + (dir / "a.png").string() + ")]");
  EXPECT_EQ(parts[6].text, "\n[Attached Image: folder.png — could not read: Is a directory]");
  EXPECT_EQ(history[4].parts.size(), 1u);  // attachments of other roles are not sent
}

// Only a regular file up to the size cap is read: a device, a pipe or a huge file gives its own
// note, at once, and the other attachments and the request go on.
TEST(History, DevicesPipesAndHugeFilesAreNotRead) {
  const kelvarin::testing::TempDir tmp("kelvarin-hist");
  const std::filesystem::path& dir = tmp.path();
  // Opening a pipe for reading blocks until a writer comes, and none does here, so code that
  // opened it the plain way would hang this test instead of failing a check.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  std::ofstream(dir / "huge.png").close();
  // The file has to exist before it can be resized, hence the empty one made above. 21 * 1024 *
  // 1024 is 22020096 bytes, over the cap whether 20 MB is counted in powers of ten or of two.
  std::filesystem::resize_file(dir / "huge.png", 21 * 1024 * 1024);  // sparse: costs no disk
  std::ofstream(dir / "ok.png", std::ios::binary) << "PNG";
  Message m;
  m.role = "user";
  m.content = "look";
  // The good image comes last on purpose: it shows that three refused attachments before it do not
  // end the loop over attachments. /dev/zero never reaches an end, so reading it whole would not
  // finish.
  for (const auto& [name, path] :
       std::vector<std::pair<std::string, std::string>>{{"zero.png", "/dev/zero"},
                                                        {"pipe.png", (dir / "pipe.png").string()},
                                                        {"huge.png", (dir / "huge.png").string()},
                                                        {"ok.png", (dir / "ok.png").string()}}) {
    Attachment a;
    a.filename = name;
    a.file_path = path;
    a.content_type = "image/png";
    m.attachments.push_back(a);
  }
  const auto history = build_history({m});
  ASSERT_EQ(history.size(), 1u);
  const auto& parts = history[0].parts;
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[1].text, "\n[Attached Image: zero.png — could not read: not a regular file]");
  EXPECT_EQ(parts[2].text, "\n[Attached Image: pipe.png — could not read: not a regular file]");
  EXPECT_EQ(parts[3].text, "\n[Attached Image: huge.png — could not read: larger than 20 MB]");
  EXPECT_EQ(parts[4].kind, llm::ContentPart::Kind::kImage);
  EXPECT_EQ(parts[4].base64, "");
}
