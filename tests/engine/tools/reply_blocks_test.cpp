// Reply blocks: cutting a reply into its leading text and marked blocks, and the writers' form.
#include <gtest/gtest.h>

#include "engine/tools/reply_blocks.h"

using namespace kelvarin;

namespace {

using Kind = ReplyBlock::Kind;
using Blocks = std::vector<std::pair<Kind, std::string>>;

// Copies the blocks, in order, into plain pairs, which EXPECT_EQ can compare as one value.
Blocks cut(std::string_view text) {
  Blocks out;
  for (auto& b : split_reply_blocks(text)) out.emplace_back(b.kind, b.content);
  return out;
}

}  // namespace

// A marker cuts wherever it stands, even in mid-line as after "see", and the same marker twice
// gives two blocks. Blank leading text yields no block, whereas a marker with nothing after it
// yields one with empty content. Lower-case markers are ordinary text.
TEST(ReplyBlocks, Cutting) {
  const std::pair<std::string, Blocks> cases[] = {
      {"  plain answer \n", {{Kind::Text, "plain answer"}}},
      {"", {}},
      {" \n\t ", {}},
      {"Here you go.\n\n---SEARCH_RESULTS---\n[{\"title\":\"t\"}]",
       {{Kind::Text, "Here you go."}, {Kind::SearchResults, "[{\"title\":\"t\"}]"}}},
      {"---CHART_SVG---\n<svg></svg>", {{Kind::ChartSvg, "<svg></svg>"}}},
      {"---CHART_SVG------SEARCH_RESULTS---\n[]", {{Kind::ChartSvg, ""}, {Kind::SearchResults, "[]"}}},
      {"see ---CHART_HTML---\n<html></html>\n", {{Kind::Text, "see"}, {Kind::ChartHtml, "<html></html>"}}},
      {"---CHART_ASSET---\nfile:///tmp/c.html\n---CHART_ASSET---\n/tmp/d.html",
       {{Kind::ChartAsset, "file:///tmp/c.html"}, {Kind::ChartAsset, "/tmp/d.html"}}},
      {"---chart_svg---\n<svg/>", {{Kind::Text, "---chart_svg---\n<svg/>"}}},
  };
  for (const auto& [text, blocks] : cases) EXPECT_EQ(cut(text), blocks) << text;
}

TEST(ReplyBlocks, MarkersAndWriters) {
  // The sizes count the three dashes on both sides: CHART_SVG has 9 characters, and 9 + 6 = 15.
  EXPECT_EQ(reply_block_marker_text(ReplyBlockMarker::ChartSvg).size(), 15u);
  EXPECT_EQ(reply_block_marker_text(ReplyBlockMarker::ChartHtml).size(), 16u);
  EXPECT_EQ(reply_block_marker_text(ReplyBlockMarker::ChartAsset).size(), 17u);
  EXPECT_EQ(reply_block_marker_text(ReplyBlockMarker::SearchResults).size(), 20u);
  // The writer puts one newline between marker and content, the same form that the cutting cases
  // read.
  EXPECT_EQ(write_reply_block(ReplyBlockMarker::SearchResults, "[]"), "---SEARCH_RESULTS---\n[]");
  EXPECT_TRUE(contains_chart_marker("text ---CHART_ASSET---\nx"));
  // A search marker is not a chart marker, and the lower-case one does not count.
  EXPECT_FALSE(contains_chart_marker("---SEARCH_RESULTS---\n[] ---chart_svg---"));
  EXPECT_TRUE(starts_with_chart_marker("---CHART_HTML---\n<html>"));
  // Leading whitespace is not skipped here; the marker has to begin at the first character.
  EXPECT_FALSE(starts_with_chart_marker(" ---CHART_SVG---"));
}
