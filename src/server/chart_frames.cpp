/*
 * Serves one chart of a stored reply as an HTML document with its own policy. answer_chart checks
 * the two path texts and start-up, loads the message, and picks the chart by its place in the list
 * that reply_charts cuts from the content. The list is rebuilt from the stored text on each call,
 * so the cutting here has to agree with the page's for a place to mean the same chart. The
 * document then gets a doctype if it lacks one, and a nonce that its policy repeats.
 */
#include "server/chart_frames.h"

#include "backend/chart_asset.h"
#include "backend/conversations.h"
#include "engine/tools/reply_blocks.h"
#include "records/marker_lines.h"
#include "server/api_args.h"
#include "server/api_error.h"
#include "server/script_nonce.h"
#include "support/text.h"

namespace kelvarin::server {

namespace {

constexpr std::string_view kFence = "```";

// `piece` must not be empty: every text ends with an empty piece, so the loop would never finish.
std::string strip_trailing(std::string text, std::string_view piece) {
  while (text::ends_with(text, piece)) text.resize(text.size() - piece.size());
  return text;
}

size_t first_block_marker(std::string_view text) {
  size_t best = std::string_view::npos;
  // npos is the largest size_t, so an absent marker never wins the minimum, and npos comes back
  // when none is found.
  for (ReplyBlockMarker m : kReplyBlockMarkers) best = std::min(best, text.find(reply_block_marker_text(m)));
  return best;
}

// The first chart without its fence or closing "---" line, the prose after it dropped up to the
// next block, as the page tidies a chart reply before it cuts it into blocks.
std::string tidy_chart_reply(const std::string& text) {
  // The caller has checked that the marker is there; with p at npos, substr(p) below would throw.
  const size_t p = text.find("---CHART_");
  // Dashes left over before the marker go in threes, then in twos: "Intro\n-----" becomes
  // "Intro\n--", then "Intro\n", then "Intro".
  const std::string before = text::trim(strip_trailing(strip_trailing(text::trim(text.substr(0, p)), "---"), "--"));
  const size_t line_end = text.find('\n', p);
  const std::string marker_line =
      text::trim(text.substr(p, line_end == std::string::npos ? std::string::npos : line_end - p));
  const std::string after = line_end == std::string::npos ? "" : text::trim(text.substr(line_end));

  std::string body, tail;
  if (text::starts_with(after, kFence)) {
    // The rest of the opening fence's line, such as a language name, is dropped with it. An
    // unclosed fence makes all that follows the body and leaves no tail.
    const size_t first_break = after.find('\n');
    const std::string joined = first_break == std::string::npos ? "" : after.substr(first_break + 1);
    const size_t close = joined.find(kFence);
    body = text::trim(joined.substr(0, close));
    tail = close == std::string::npos ? "" : joined.substr(close + kFence.size());
  } else {
    // Only a line that is exactly "---" ends the chart.
    const std::vector<std::string> lines = text::split(after, "\n");
    size_t cut = 0;
    while (cut < lines.size() && lines[cut] != "---" && lines[cut] != "---\r") ++cut;
    // Without a closing line the body runs to the end, later blocks included; tail stays empty, so
    // they are not added twice.
    if (cut == lines.size()) {
      body = text::trim(after);
    } else {
      body = text::trim(text::join({lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(cut)}, "\n"));
      tail = text::join({lines.begin() + static_cast<std::ptrdiff_t>(cut) + 1, lines.end()}, "\n");
    }
  }
  std::string out = before.empty() ? marker_line + "\n" + body : before + "\n" + marker_line + "\n" + body;
  if (const size_t later = first_block_marker(tail); later != std::string::npos) out += "\n" + tail.substr(later);
  return out;
}

ChartAnswer failure(ApiErrorType type, std::string message) {
  return ChartAnswer{http_status(type), to_compact(error_body(ApiFailure{type, std::move(message)})),
                     "application/json", ""};
}

}  // namespace

std::vector<ChartSource> reply_charts(std::string_view content) {
  std::vector<std::string> kept;
  for (std::string line : text::split(content, "\n")) {
    // Taken off first, so a CRLF line is judged by its bare text.
    if (text::ends_with(line, "\r")) line.pop_back();
    if (is_visible_message_line(line)) kept.push_back(std::move(line));
  }
  std::string text = text::trim(text::join(kept, "\n"));
  // A raw tool call is shown as a notice, never as blocks.
  if (text::starts_with(text, "{") && text::contains(text, "\"tool\"")) return {};
  if (text::contains(text, "---CHART_")) text = tidy_chart_reply(text);

  std::vector<ChartSource> charts;
  for (ReplyBlock& block : split_reply_blocks(text)) {
    if (block.kind == ReplyBlock::Kind::ChartHtml) charts.push_back({false, std::move(block.content)});
    if (block.kind == ReplyBlock::Kind::ChartAsset) charts.push_back({true, std::move(block.content)});
  }
  return charts;
}

// default-src does not cover base-uri, form-action or frame-ancestors, so each is set by itself.
// The origin stays opaque because sandbox is given no allow-same-origin.
std::string chart_content_security_policy(std::string_view nonce) {
  // Styles may be inline and in attributes: with nothing to fetch they can carry nothing out.
  return "sandbox allow-scripts; default-src 'none'; script-src 'nonce-" + std::string(nonce) +
         "'; style-src 'unsafe-inline'; img-src data: blob:; font-src data:; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'self'";
}

ChartAnswer answer_chart(ApiContext& ctx, std::string_view message_id_text, std::string_view index_text) {
  const std::optional<int64_t> id = id_from_text(message_id_text);
  const std::optional<int64_t> index = text::parse_i64(index_text);
  // Checked before start-up, so a malformed path gets "not found" even while the database is not
  // ready.
  if (!id || !index || *index < 0) return failure(ApiErrorType::kNotFound, "no such chart");
  auto state = ctx.startup.state();
  if (!state) return failure(ApiErrorType::kNotReady, "the database has not finished starting");
  auto message = find_message(*state->db, *id);
  if (!message) return failure(ApiErrorType::kOperationFailed, message.error().to_string());
  // The page shows a user's own message as text, never as charts.
  if (!*message || (*message)->role == "user") return failure(ApiErrorType::kNotFound, "no such chart");
  const std::vector<ChartSource> charts = reply_charts((*message)->content);
  if (static_cast<uint64_t>(*index) >= charts.size()) return failure(ApiErrorType::kNotFound, "no such chart");

  const ChartSource& chart = charts[static_cast<size_t>(*index)];
  std::string document = chart.file ? read_chart_asset(chart.content) : chart.content;
  // Standards mode, as a chart's author would expect.
  if (!text::starts_with(text::to_lower(text::trim_start(document).substr(0, 9)), "<!doctype")) {
    document = "<!DOCTYPE html>\n" + document;
  }
  // The scripts and the policy must carry the same nonce, or the browser blocks the scripts.
  const std::string nonce = draw_script_nonce();
  return ChartAnswer{200, with_script_nonce(document, nonce), "text/html; charset=utf-8",
                     chart_content_security_policy(nonce)};
}

}  // namespace kelvarin::server
