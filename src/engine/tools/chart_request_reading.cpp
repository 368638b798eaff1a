/*
 * Converts chart arguments into a request, using the shared JSON reader for the array form and the
 * record's map reader for objects. The fallback for a failed first reading parses the text again
 * and sends the value down the same road, so both entries apply the same shape rules. The last two
 * functions stand at the ends of the tool call: one extracts the text to read, the other turns a
 * reading failure into a tool error.
 */
#include "engine/tools/chart_request_reading.h"

#include "support/json_reader.h"

#include <array>
#include <set>

#include <fmt/format.h>

#include "support/text.h"

namespace kelvarin {

namespace {

constexpr std::array<const char*, 4> kFields = {"chart_type", "title", "labels", "data"};

// Strips the library's tag up to and including "] ", and leaves a message without that tag as it
// is.
std::string reader_message(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// Parses one JSON text; a field of the request that appears twice in the outer object is an
// error (the reader would otherwise keep the last one silently).
Result<Json> parse_json(std::string_view text) {
  std::string duplicate;
  std::set<std::string> seen;
  // Only keys at depth 1 belong to the request itself; "title" inside a nested object may repeat
  // freely. The first repeat is kept and later ones don't overwrite it.
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!seen.insert(key).second && duplicate.empty()) duplicate = key;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), watch);
    if (!duplicate.empty() && value.is_object())
      for (const char* f : kFields)
        if (duplicate == f) return fail(fmt::format("duplicate field `{}`", f));
    return value;
  } catch (const nlohmann::json::exception& e) {
    // Parser exceptions end here as ordinary errors, so callers only have to test the result.
    return fail(reader_message(e));
  }
}

}  // namespace

// The value road: an object through the record's map reader, an array of exactly four
// elements in field order, anything else a type error; no text positions.
Result<ChartRequest> chart_request_from_value(const Json& value) {
  if (value.is_object()) return visit_chart_request_map(value);
  // The shared readers work on their own tree type, so the value is converted before any element
  // is read. Objects have already left by the map reader and skip this step.
  auto tree = json_value_from(value);
  if (!tree) return tl::unexpected(std::move(tree.error()));
  // An empty source stands in for the text, since a parsed value no longer knows its line and
  // column.
  const JsonSource unpositioned;
  if (!value.is_array()) return tl::unexpected(invalid_type(unpositioned, *tree, "struct ChartRequest"));
  // The length is settled before any indexing, so items[0] to items[3] exist below. Three elements
  // and five elements both fail, each with its own wording.
  if (value.size() < 4)
    return fail(fmt::format("invalid length {}, expected struct ChartRequest with 4 elements", value.size()));
  if (value.size() > 4)
    return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
  ChartRequest c;
  const auto& items = tree->items;
  if (items[0].kind != JsonKind::String) return tl::unexpected(invalid_type(unpositioned, items[0], "a string"));
  c.chart_type = items[0].text;
  // Elements follow the order chart_type, title, labels, data; the first bad one returns and the
  // half-filled request is dropped.
  auto title = read_string(unpositioned, items[1]);
  if (!title) return tl::unexpected(std::move(title.error()));
  c.title = std::move(*title);
  auto labels = read_string_list(unpositioned, items[2]);
  if (!labels) return tl::unexpected(std::move(labels.error()));
  c.labels = std::move(*labels);
  auto data = read_f64_list(unpositioned, items[3]);
  if (!data) return tl::unexpected(std::move(data.error()));
  c.data = std::move(*data);
  return c;
}

Result<ChartRequest> parse_chart_request(Result<ChartRequest> outcome, std::string_view text) {
  if (outcome) return outcome;
  // Reached only after a failure. The new parse supplies the position of a syntax error, while
  // well-formed text goes on to the shape checks.
  auto value = parse_json(text);
  if (!value) return tl::unexpected(value.error());
  return chart_request_from_value(*value);
}

ToolResult<ChartRequest> chart_request_error(Result<ChartRequest> outcome) {
  if (outcome) return std::move(*outcome);
  return tool_fail(ToolError::invalid_chart_request(outcome.error().to_string() + std::string(kChartRequestHint)));
}

std::string charting_input_text(const Json& input) {
  if (input.is_object()) {
    auto it = input.find("input");
    // A string member is used as its plain text, so JSON that was sent inside a string can be
    // parsed as JSON afterwards.
    if (it != input.end()) return text::trim(it->is_string() ? it->get<std::string>() : to_compact(*it));
  }
  return text::trim(to_compact(input));
}

}  // namespace kelvarin
