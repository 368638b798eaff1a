#pragma once
// GET /charts/<message id>/<n>: the n-th HTML chart of a stored reply (inline or a chart file it
// names) as a document of its own. It is shown in a sandboxed frame, and its own policy keeps it
// in an opaque origin with no way out: scripts run only with the nonce drawn for that one answer,
// nothing is fetched, and the page that frames it shares neither its origin nor its nonce.
#include <string>
#include <string_view>
#include <vector>

#include "server/api_context.h"

namespace kelvarin::server {

//! The path pattern of the chart route: the message id, then the chart's place among the reply's
//! HTML and file charts, from 0.
inline constexpr const char* kChartRoutePattern = R"(/charts/([^/]+)/([^/]+))";

struct ChartSource {
  bool file = false;    //!< a chart file's path rather than the chart's HTML
  std::string content;  //!< the HTML, or the path
};

//! The HTML and file charts of a reply, in the order the page shows them: context marker lines
//! dropped, a raw tool call shows none, the first chart's fence or closing "---" line taken off.
std::vector<ChartSource> reply_charts(std::string_view content);

//! The policy of a chart document whose inline scripts carry `nonce`.
std::string chart_content_security_policy(std::string_view nonce);

struct ChartAnswer {
  int status = 200;
  std::string body;
  std::string content_type;
  std::string policy;  //!< set for a chart document
};

//! The chart document of reply `message_id_text`, place `index_text`, or the one error shape.
ChartAnswer answer_chart(ApiContext& ctx, std::string_view message_id_text, std::string_view index_text);

}  // namespace kelvarin::server
