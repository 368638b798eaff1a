/*
 * Writes and reads replies in which charts and search results follow marker strings.
 * split_reply_blocks walks the text with next_marker: each marker opens a block that runs to the
 * next marker or the end of the text. write_reply_block produces the form that this walk takes
 * apart, and both get the marker strings from reply_block_marker_text.
 */
#include "engine/tools/reply_blocks.h"

#include <optional>
#include <utility>

#include "support/text.h"

namespace kelvarin {

namespace {

ReplyBlock::Kind kind_of(ReplyBlockMarker marker) {
  switch (marker) {
    case ReplyBlockMarker::ChartSvg:
      return ReplyBlock::Kind::ChartSvg;
    case ReplyBlockMarker::ChartHtml:
      return ReplyBlock::Kind::ChartHtml;
    case ReplyBlockMarker::ChartAsset:
      return ReplyBlock::Kind::ChartAsset;
    case ReplyBlockMarker::SearchResults:
      return ReplyBlock::Kind::SearchResults;
  }
  return ReplyBlock::Kind::Text;
}

// The earliest marker at or after `from`, with its position.
std::optional<std::pair<size_t, ReplyBlockMarker>> next_marker(std::string_view text, size_t from) {
  std::optional<std::pair<size_t, ReplyBlockMarker>> best;
  // Every kind is searched for and the smallest position kept, so blocks come out in text order
  // whatever the order of the marker list.
  for (ReplyBlockMarker m : kReplyBlockMarkers) {
    size_t at = text.find(reply_block_marker_text(m), from);
    if (at != std::string_view::npos && (!best || at < best->first)) best = {at, m};
  }
  return best;
}

}  // namespace

std::string_view reply_block_marker_text(ReplyBlockMarker marker) {
  switch (marker) {
    case ReplyBlockMarker::ChartSvg:
      return kChartSvgMarker;
    case ReplyBlockMarker::ChartHtml:
      return kChartHtmlMarker;
    case ReplyBlockMarker::ChartAsset:
      return kChartAssetMarker;
    case ReplyBlockMarker::SearchResults:
      return kSearchResultsMarker;
  }
  return {};
}

// The payload is written unchanged, but reading trims it, so white space at its ends does not
// survive the round trip.
std::string write_reply_block(ReplyBlockMarker marker, std::string_view payload) {
  std::string out(reply_block_marker_text(marker));
  out += '\n';
  out.append(payload);
  return out;
}

// Search results are not charts, so their marker does not count here or in
// starts_with_chart_marker.
bool contains_chart_marker(std::string_view text) {
  return text::contains(text, kChartSvgMarker) || text::contains(text, kChartHtmlMarker) ||
         text::contains(text, kChartAssetMarker);
}

bool starts_with_chart_marker(std::string_view text) {
  return text::starts_with(text, kChartSvgMarker) || text::starts_with(text, kChartHtmlMarker) ||
         text::starts_with(text, kChartAssetMarker);
}

std::vector<ReplyBlock> split_reply_blocks(std::string_view text) {
  std::vector<ReplyBlock> blocks;
  auto current = next_marker(text, 0);
  // Without a marker the whole text is the leading part and becomes the single text block; blank
  // text gives an empty list.
  std::string leading = text::trim(text.substr(0, current ? current->first : text.size()));
  if (!leading.empty()) blocks.push_back({ReplyBlock::Kind::Text, std::move(leading)});
  while (current) {
    const auto [at, marker] = *current;
    // For "Hi", a line feed, "---CHART_SVG---", a line feed and "<svg/>", the marker is at 3 and
    // 15 long, so the payload starts at 18 and trims to "<svg/>".
    const size_t payload_start = at + reply_block_marker_text(marker).size();
    // The search starts behind the current marker; from `at` it would find the same one again and
    // the loop would not end.
    auto next = next_marker(text, payload_start);
    const size_t payload_end = next ? next->first : text.size();
    // Unlike blank leading text, an empty payload still yields a block, with empty content.
    blocks.push_back({kind_of(marker), text::trim(text.substr(payload_start, payload_end - payload_start))});
    current = next;
  }
  return blocks;
}

}  // namespace kelvarin
