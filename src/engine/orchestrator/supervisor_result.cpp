/*
 * Turns a supervisor's result into two texts: a JSON record and the Markdown reply. For the reply,
 * the summary is cleaned and an image file on disk is looked for, in the artifacts first and then
 * in the evidence. A find leads to the short screenshot layout; otherwise the report layout
 * gathers a source picture, source lines, artifacts, a warning and the error. Evidence and
 * artifact entries are loose strings, so the helpers probe them as JSON and otherwise treat them
 * as plain text. No state is kept between calls, but the reply depends on which files exist at
 * that moment.
 */
#include "engine/orchestrator/supervisor_result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "records/marker_lines.h"
#include "support/json.h"
#include "support/json_or_null.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr std::string_view kWarning =
    "> [!WARNING]\n> **Unverified**: The results above could not be fully grounded with current evidence.";

// The whole text as exactly one JSON value (whitespace around it allowed), or nothing.
std::optional<Json> parse_whole(std::string_view text) {
  // With exceptions off, a failed parse yields a discarded value instead of throwing, which
  // matters because ordinary prose is passed in here. Text after the value fails too: "12" is a
  // number, "12 apples" is nothing.
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::optional<Json> parse_object(std::string_view text) {
  auto j = parse_whole(text);
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

// A missing key and a value of another type give the same empty result, so callers need one
// fallback for both. Without the type test, get would throw on {"title": 5}.
std::optional<std::string> string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<int64_t> i64_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // The unsigned case has to come first, because is_number_integer is also true for unsigned
  // numbers. A value above the int64_t maximum would otherwise turn negative in the conversion;
  // here it counts as absent.
  if (it->is_number_unsigned()) {
    const auto n = it->get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  return std::nullopt;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The host of a link without "www.": the third "/"-separated piece, or "Source" without one.
std::string host_label(std::string_view link) {
  std::vector<std::string> pieces = text::split(link, "/");
  if (pieces.size() < 3) return "Source";
  std::string_view host = pieces[2];
  while (host.starts_with("www.")) host.remove_prefix(4);
  return std::string(host);
}

// Lines end at "\n" (a "\r" before it goes too); a final "\n" starts no empty line.
std::vector<std::string> split_lines(std::string_view s) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    // The last line has no "\n" to end it, so the rest of the text is taken as it is and the loop
    // stops.
    if (nl == std::string_view::npos) {
      lines.emplace_back(s.substr(start));
      break;
    }
    std::string_view line = s.substr(start, nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = nl + 1;
  }
  return lines;
}

// Heading marks are dropped so a model's "## Result" reads as plain text inside the reply.
std::string clean_summary(std::string_view summary) {
  std::vector<std::string> lines = split_lines(summary);
  for (std::string& line : lines) {
    std::string rest = text::trim_start(line);
    if (rest.empty() || rest.front() != '#') continue;
    // "## Result" has its first other character at index 2, so " Result" is left and trimmed to
    // "Result". A line of marks alone has no such index and becomes an empty line.
    size_t marks = rest.find_first_not_of('#');
    line = text::trim(marks == std::string::npos ? std::string_view() : std::string_view(rest).substr(marks));
  }
  return text::trim(text::join(lines, "\n"));
}

bool path_exists(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, so an odd path
  // cannot abort the rendering.
  return std::filesystem::exists(std::filesystem::path(path), ec);
}

// Only an image file that is there makes the short screenshot form: a web result or a sentence
// that merely names a picture keeps its summary, sources and artifacts.
bool is_existing_image(const std::string& path) {
  std::error_code ec;
  // Being a regular file rules out a folder named "a.png". The lookup uses the path as given;
  // lower case serves just the extension test, so "SHOT.PNG" qualifies.
  if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec)) return false;
  const std::string lower = text::to_lower(path);
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".webp", ".gif", ".bmp"})
    if (lower.ends_with(ext)) return true;
  return false;
}

// Evidence wins over the raw response: the first entry with the phrase, in any letter case, is
// returned whole. Failing that, the raw response must be a JSON object with both sizes as
// integers, so {"width": 800, "height": 600} gives "Dimensions: 800x600." and one size alone gives
// nothing.
std::optional<std::string> dimensions_block(const SupervisorResult& r) {
  for (const std::string& entry : r.evidence) {
    if (contains(text::to_lower(entry), "screenshot dimensions:")) return text::trim(entry);
  }
  auto raw = parse_object(r.raw_response);
  if (!raw) return std::nullopt;
  auto width = i64_member(*raw, "width");
  auto height = i64_member(*raw, "height");
  if (!width || !height) return std::nullopt;
  return fmt::format("Dimensions: {}x{}.", *width, *height);
}

// Sources, artifacts and the warning have no place in this form. The attachment line comes last,
// after an error, and is left out together with its announcement when the file is gone by now.
std::string render_screenshot(const SupervisorResult& r, const std::string& summary, const std::string& path) {
  std::vector<std::string> blocks;
  blocks.push_back(summary.empty() ? "Desktop screenshot captured successfully." : summary);
  if (auto dims = dimensions_block(r)) blocks.push_back(*dims);
  if (path_exists(path)) blocks.push_back("Screenshot attached below.");
  if (r.error) blocks.push_back("Error: " + *r.error);
  if (path_exists(path)) blocks.push_back(attach_image_line(path));
  return text::join(blocks, "\n\n");
}

// A model that says it cannot show images gets the image shown after all; its excuse goes.
std::string with_source_image(std::string summary, const std::vector<std::string>& evidence) {
  for (const std::string& entry : evidence) {
    auto object = parse_object(entry);
    if (!object) continue;
    auto image = string_member(*object, "image_url");
    // An address already in the summary is passed over so that the same picture is not shown
    // twice; a later entry can still supply one.
    if (!image || image->empty() || contains(summary, *image)) continue;
    const std::string lower = text::to_lower(summary);
    if (contains(lower, "cannot directly show images") || contains(lower, "cannot display images")) {
      static constexpr std::array<std::string_view, 5> kExcuses{
          "While I cannot directly show images, ", "Since I cannot display images directly, ",
          "I cannot show images directly. ", "While I cannot display images directly, ",
          "I cannot provide an image directly, "};
      for (std::string_view excuse : kExcuses) summary = text::replace_all(summary, excuse, "");
    }
    // Returning here limits the reply to one added picture, the first usable one in evidence
    // order.
    return fmt::format("{}\n\n![Source Image]({})", summary, *image);
  }
  return summary;
}

// The address is what makes an object a source: without a non-empty "url" there is no line,
// whatever else it holds. A missing title becomes "Source", and a snippet follows the link after a
// colon.
std::optional<std::string> source_line_of_object(const Json& object) {
  const std::string url = string_member(object, "url").value_or("");
  if (url.empty()) return std::nullopt;
  const std::string title = string_member(object, "title").value_or("Source");
  const std::string snippet = string_member(object, "snippet").value_or("");
  if (!snippet.empty()) return fmt::format("- [{}]({}): {}", title, url, snippet);
  return fmt::format("- [{}]({})", title, url);
}

bool is_link(std::string_view t) { return t.size() >= 4 && t.size() <= 511 && t.starts_with("http"); }

std::vector<std::string> source_lines(const std::vector<std::string>& evidence) {
  std::vector<std::string> lines;
  for (const std::string& entry : evidence) {
    const std::string lower = text::to_lower(entry);
    // Entries holding page markup are dropped whole before any parsing, so raw HTML does not land
    // in the list of sources.
    if (contains(lower, "<img ") || contains(lower, "```html") || contains(lower, "<html")) continue;
    auto json = parse_whole(entry);
    if (json && json->is_object()) {
      if (auto line = source_line_of_object(*json)) lines.push_back(*line);
      // An object is finished here even when it gave no line; otherwise its raw JSON would be
      // printed as a plain text source below.
      continue;
    }
    if (json && json->is_array()) {
      for (const Json& item : *json) {
        if (!item.is_object()) continue;
        if (auto line = source_line_of_object(item)) lines.push_back(*line);
      }
      continue;
    }
    // Prose arrives here, and so does a bare JSON number or string: the entry "42" becomes the
    // line "- 42".
    const std::string t = text::trim(entry);
    if (t.empty()) continue;
    if (is_link(t)) {
      lines.push_back(fmt::format("- [{}]({})", host_label(t), t));
    } else if (!t.starts_with("---SEARCH_RESULTS---")) {
      lines.push_back("- " + t);
    }
  }
  return lines;
}

// The order of the blocks is the order in the reply, joined by blank lines. Sources and artifacts
// get a heading only when they have lines to show.
std::string render_report(const SupervisorResult& r, std::string summary) {
  std::vector<std::string> blocks;
  blocks.push_back(with_source_image(std::move(summary), r.evidence));
  if (auto lines = source_lines(r.evidence); !lines.empty())
    blocks.push_back("**Sources**:\n" + text::join(lines, "\n"));
  if (!r.artifacts.empty())
    blocks.push_back("**Artifacts**:\n- " + text::join(format_artifact_images(r.artifacts), "\n- "));
  // The warning is for a step that claims completion without verification; with another status,
  // such as "failed", it is not added.
  if (r.status == "completed" && !r.verified) blocks.emplace_back(kWarning);
  if (r.error && !text::is_blank(*r.error)) blocks.push_back("Error: " + *r.error);
  return text::join(blocks, "\n\n");
}

}  // namespace

// ends_run_as is not part of the record, so a reader of this JSON cannot tell from a key that the
// step ended the run.
std::string write_supervisor_result(const SupervisorResult& r) {
  Json j = Json::object();
  j["status"] = r.status;
  j["summary"] = r.summary;
  j["evidence"] = r.evidence;
  j["artifacts"] = r.artifacts;
  j["verified"] = r.verified;
  j["hide_evidence"] = r.hide_evidence;
  j["error"] = json_or_null(r.error);
  j["raw_response"] = r.raw_response;
  return to_compact(j);
}

std::string render_supervisor_result(const SupervisorResult& r) {
  const std::string summary = clean_summary(r.summary);
  // A named path is not enough: the search goes on past entries whose file is absent, until one
  // passes the disk check or the list ends.
  auto image_in = [](const std::vector<std::string>& entries) -> std::optional<std::string> {
    for (const std::string& entry : entries)
      if (auto path = find_image_paths(entry); path && is_existing_image(*path)) return path;
    return std::nullopt;
  };
  std::optional<std::string> image = image_in(r.artifacts);
  if (!image) image = image_in(r.evidence);
  if (image) return render_screenshot(r, summary, *image);
  return render_report(r, summary);
}

// The result is a candidate, not a checked path. A text with one of the extensions anywhere comes
// back whole, so "see a.png now" is returned as it stands and the caller's file check turns it
// away. A text without them must be a JSON object with a string "path".
std::optional<std::string> find_image_paths(std::string_view text) {
  const std::string lower = text::to_lower(text);
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".webp"}) {
    if (contains(lower, ext)) return text::trim(text);
  }
  if (auto object = parse_object(text)) return string_member(*object, "path");
  return std::nullopt;
}

std::string format_evidence_item(std::string_view text) {
  if (auto json = parse_whole(text)) {
    // Valid JSON that is not an object, such as a list or a number, has no fields to format and is
    // returned unchanged.
    if (!json->is_object()) return std::string(text);
    const std::string url = string_member(*json, "url").value_or("");
    std::string title;
    if (auto t = string_member(*json, "title")) {
      title = *t;
    } else {
      // A missing title falls back to the host of the address, and to "Source" when there is no
      // address either.
      title = url.empty() ? "Source" : host_label(url);
    }
    const std::string snippet = string_member(*json, "snippet").value_or("");
    const std::string image = string_member(*json, "image_url").value_or("");
    std::string item;
    if (url.empty()) {
      item = fmt::format("{}: {}", title, snippet);
    } else if (!snippet.empty()) {
      item = fmt::format("[{}]({}): {}", title, url, snippet);
    } else {
      item = fmt::format("[{}]({})", title, url);
    }
    if (!image.empty()) item = fmt::format("{}\n\n![{}]({})", item, title, image);
    return item;
  }
  if (contains(text, "http://") || contains(text, "https://")) {
    // The first line alone decides. When it is a link, the lines below it are dropped; when it is
    // prose that mentions a link, the whole text is returned unchanged.
    std::string_view first = text.substr(0, text.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    const std::string f = text::trim(first);
    if (is_link(f)) return fmt::format("[{}]({})", host_label(f), f);
  }
  return std::string(text);
}

std::vector<std::string> format_artifact_images(const std::vector<std::string>& artifacts) {
  std::vector<std::string> items;
  items.reserve(artifacts.size());
  for (const std::string& a : artifacts) {
    const std::string lower = text::to_lower(a);
    const bool remote = a.starts_with("http://") || a.starts_with("https://");
    bool image = false;
    for (std::string_view ext : {".png", ".jpg", ".jpeg", ".webp", ".svg"}) image = image || lower.ends_with(ext);
    items.push_back(remote && image ? fmt::format("![Artifact]({})", a) : format_evidence_item(a));
  }
  return items;
}

}  // namespace kelvarin
