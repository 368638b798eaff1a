// Marker lines in stored messages: which lines are markers, what a marker carries, and the text
// without them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "records/marker_lines.h"

using namespace kelvarin;

TEST(MarkerLines, VisibleLines) {
  const struct {
    const char* line;
    bool visible;
  } cases[] = {
      {"  ARTIFACT_CONTEXT:  ", false},
      {"ARTIFACT_CONTEXT: more", true},
      {"artifact_context:", true},
      {"WORK_ITEM_CONTEXT:", false},
      {"[[ATTACH_IMAGE:/tmp/a.png]]", false},
      {"[[ATTACH_IMAGE:/tmp/a.png]] look", true},
      {"[[ATTACH_IMAGE:", true},
      {"[[WORK_ITEM_REF:{\"id\":1}]]", false},
      {"[[ARTIFACT_REF:{}]]", false},
      {"]]", true},
      {"hello", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_visible_message_line(c.line), c.visible) << c.line;
}

TEST(MarkerLines, Strip) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ARTIFACT_CONTEXT:\n[[ARTIFACT_REF:{\"id\":1}]]\n", ""},
      {"first\nARTIFACT_CONTEXT:\n[[ARTIFACT_REF:{}]]\n\nsecond", "first\n\nsecond"},
      {"a\r\nb\r\n", "a\nb"},
      {"\n\n  text  \n\n", "text"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_context_markers(c.in), c.out) << c.in;
}

TEST(MarkerLines, Body) {
  const struct {
    const char* line;
    std::string_view prefix;
    std::optional<std::string_view> body;
  } cases[] = {
      {"[[ARTIFACT_REF:{\"id\":1}]]", kArtifactRefPrefix, "{\"id\":1}"},
      {"[[ATTACH_IMAGE:]]", kAttachImagePrefix, ""},
      {"[[ATTACH_IMAGE:/a.png]]", kArtifactRefPrefix, std::nullopt},
      {"[[ATTACH_IMAGE:/a.png", kAttachImagePrefix, std::nullopt},
      {"x[[ATTACH_IMAGE:/a.png]]", kAttachImagePrefix, std::nullopt},
      {"[[WORK_ITEM_REF:", kWorkItemRefPrefix, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(marker_body(c.line, c.prefix), c.body) << c.line;
}

TEST(MarkerLines, AnAttachedImageLineIsReadBackAndHidden) {
  const std::string line = attach_image_line("/tmp/shot 1.png");
  EXPECT_EQ(line, "[[ATTACH_IMAGE:/tmp/shot 1.png]]");
  EXPECT_EQ(marker_body(line, kAttachImagePrefix), "/tmp/shot 1.png");
  EXPECT_EQ(strip_context_markers("Here it is.\n\n" + line), "Here it is.");
}
