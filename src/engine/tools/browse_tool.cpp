/*
 * Fetches one web page and writes it up as plain text for the model: address, status, title, image
 * addresses and then the readable text. stealth_browse checks the address, sends one request
 * within the call's deadline and builds the report from the body, with extract_page_images
 * supplying the image lines. A refused address or a failed request ends the call with an error.
 */
#include "engine/tools/browse_tool.h"

#include "engine/tools/page_text.h"
#include "engine/tools/web_client.h"
#include "support/regex.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr const char* kTool = "stealth_browse";
constexpr size_t kMaxImages = 10;
constexpr size_t kContentChars = 8000;

tl::unexpected<ToolError> failed(std::string details) {
  return tool_fail(ToolError::execution_failed(kTool, std::move(details)));
}

}  // namespace

std::vector<std::string> extract_page_images(std::string_view html) {
  static const Regex image = Regex::must(R"RE((?i)<img[^>]+src="(?P<src>https?://[^"]+)"[^>]*>)RE");
  std::vector<std::string> out;
  size_t pos = 0;
  while (out.size() < kMaxImages) {
    auto m = image.find(html, pos);
    if (!m) break;
    // Goes on after the match; the extra step keeps an empty match from repeating for ever.
    pos = m->end() > m->begin() ? m->end() : m->end() + 1;
    std::string src = m->str(1);
    bool skipped = false;
    // Matched anywhere in the address and by exact case. Skipped images do not count towards the
    // ten.
    for (const char* word : {"favicon", "pixel", "logo", "icon"})
      if (text::contains(src, word)) skipped = true;
    if (!skipped) out.push_back(std::move(src));
  }
  return out;
}

ToolResult<std::string> stealth_browse(const Json& input, const ToolCallOptions& options) {
  std::string url = primary_text_arg(input);
  if (url.size() >= 2 && text::starts_with(url, "//")) url = "https:" + url;
  if (!text::starts_with(url, "http://") && !text::starts_with(url, "https://"))
    return failed("stealth_browse requires a full http:// or https:// URL.");

  const ToolDeadline deadline(options.timeout);
  auto client = build_web_client(browser_user_agent, options.stop, deadline.cap(kWebRequestTimeout));
  if (!client) return failed(client.error().to_string());
  WebRequest request;
  request.url = url;
  auto response = web_send(*client, request);
  if (!response) return failed(response.error().to_string());

  const std::string& body = response->text;
  std::string report = "URL: " + response->url + "\n";
  report += "Status: " + http_status_text(response->status) + "\n";
  report += "Title: " + extract_html_title(body).value_or("Untitled page") + "\n";
  report += "\n--- VISUAL ASSETS ---\n";
  for (const auto& src : extract_page_images(body)) report += "[IMAGE: " + src + "]\n";
  report += "\n\n--- PAGE CONTENT ---\n";
  // Cut after the conversion, so the 8000 characters are spent on text, not markup; the lines
  // above come on top.
  report += truncate_chars(html_to_text(body), kContentChars);
  return report;
}

}  // namespace kelvarin
