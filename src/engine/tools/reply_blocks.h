#pragma once
// Reply blocks: charts and search results carried inside a reply text behind a marker line.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin {

//! The block kinds, in the order readers try their markers.
enum class ReplyBlockMarker { ChartSvg, ChartHtml, ChartAsset, SearchResults };

inline constexpr std::string_view kChartSvgMarker = "---CHART_SVG---";
inline constexpr std::string_view kChartHtmlMarker = "---CHART_HTML---";
inline constexpr std::string_view kChartAssetMarker = "---CHART_ASSET---";
inline constexpr std::string_view kSearchResultsMarker = "---SEARCH_RESULTS---";

inline constexpr std::array<ReplyBlockMarker, 4> kReplyBlockMarkers = {
    ReplyBlockMarker::ChartSvg, ReplyBlockMarker::ChartHtml, ReplyBlockMarker::ChartAsset,
    ReplyBlockMarker::SearchResults};

//! The marker text of a kind, e.g. "---CHART_SVG---".
std::string_view reply_block_marker_text(ReplyBlockMarker marker);

//! A block as a writer puts it: the marker, one line feed, the payload.
std::string write_reply_block(ReplyBlockMarker marker, std::string_view payload);

//! True when the text holds any of the three chart markers (exact case).
bool contains_chart_marker(std::string_view text);
//! True when the text begins with one of the three chart markers (exact case).
bool starts_with_chart_marker(std::string_view text);

struct ReplyBlock {
  enum class Kind { Text, ChartSvg, ChartHtml, ChartAsset, SearchResults };
  Kind kind = Kind::Text;
  std::string content;  //!< trimmed: the prose of a text block, else the payload
};

//! Cuts a reply into its leading text (left out when blank) and one block per marker, in order.
std::vector<ReplyBlock> split_reply_blocks(std::string_view text);

}  // namespace kelvarin
