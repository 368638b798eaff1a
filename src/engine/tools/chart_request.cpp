/*
 * Reads a chart request from JSON text or from a parsed JSON value. Text passes through a parser
 * that also watches for repeated fields; the resulting value is then taken apart as an object by
 * field name or as an array by position, and both ways end in the same field reader. Reading is
 * strict: no value is converted between text and number, and the first problem found becomes the
 * error. The remaining functions prepare the tool's input text and shape the final error for the
 * model.
 */
#include "engine/tools/chart_request.h"

#include <array>
#include <set>

#include <fmt/format.h>

#include "support/text.h"

namespace kelvarin {

namespace {

// The order is binding: visit_chart_request_map fills its slots by index from this list, and the
// array form expects its elements in the same order.
constexpr std::array<const char*, 4> kFields = {"chart_type", "title", "labels", "data"};

// Signed and unsigned integers share one word, so the message doesn't depend on how the parser
// stored the number.
const char* type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point number";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

tl::unexpected<Error> invalid_type(const Json& v, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", type_name(v), expected));
}

// A title of 5 is refused with "invalid type: integer, expected a string"; it is not turned into
// "5".
Result<std::string> read_text(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<std::vector<std::string>> read_texts(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return invalid_type(e, "a string");
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Integers are accepted and widened to double, so [1, 2.5] reads as 1.0 and 2.5. A null or a
// quoted number fails the whole list; elements read before it are dropped with the local vector.
Result<std::vector<double>> read_numbers(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<double> out;
  for (const auto& e : v) {
    if (!e.is_number()) return invalid_type(e, "f64");
    out.push_back(e.get<double>());
  }
  return out;
}

// Fields are read in a fixed order and the first failure returns, so a request with a bad title
// and bad data reports only the title.
Result<ChartRequest> read_fields(const Json& chart_type, const Json& title, const Json& labels, const Json& data) {
  ChartRequest r;
  auto t = read_text(chart_type);
  if (!t) return tl::unexpected(t.error());
  r.chart_type = std::move(*t);
  auto ti = read_text(title);
  if (!ti) return tl::unexpected(ti.error());
  r.title = std::move(*ti);
  auto l = read_texts(labels);
  if (!l) return tl::unexpected(l.error());
  r.labels = std::move(*l);
  auto d = read_numbers(data);
  if (!d) return tl::unexpected(d.error());
  r.data = std::move(*d);
  return r;
}

// "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the bracket tag.
std::string reader_message(const nlohmann::json::exception& e) {
  // The view points into the exception's own text, so the result is copied into a string before
  // the exception is gone.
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
  // The parser calls this for each event. Keys of the outer object arrive at depth 1, so a
  // repeated key inside a nested object is not counted. The set detects the repeat because
  // inserting a known key reports false.
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!seen.insert(key).second && duplicate.empty()) duplicate = key;
    }
    // Answering false would make the parser discard the element, so the watcher only observes.
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), watch);
    // Runs after the parse has finished, so a syntax error anywhere in the text is reported ahead
    // of a repeated field. A text with "title" twice gives "duplicate field `title`".
    if (!duplicate.empty() && value.is_object())
      for (const char* f : kFields)
        if (duplicate == f) return fail(fmt::format("duplicate field `{}`", f));
    return value;
  } catch (const nlohmann::json::exception& e) {
    return fail(reader_message(e));
  }
}

}  // namespace

Result<ChartRequest> visit_chart_request_map(const Json& object) {
  // The pointers refer into the caller's object and are used only within this call, so the members
  // are not copied. Members with other names are ignored, and the first absent field in list order
  // is the one reported.
  const Json* members[4] = {};
  for (size_t i = 0; i < kFields.size(); ++i) {
    auto it = object.find(kFields[i]);
    if (it == object.end()) return fail(fmt::format("missing field `{}`", kFields[i]));
    members[i] = &*it;
  }
  return read_fields(*members[0], *members[1], *members[2], *members[3]);
}

// The array form carries no names, so its length must be exactly four; three elements fail with
// "invalid length 3".
Result<ChartRequest> chart_request_from_value(const Json& value) {
  if (value.is_object()) return visit_chart_request_map(value);
  if (value.is_array()) {
    if (value.size() != 4)
      return fail(fmt::format("invalid length {}, expected struct ChartRequest with 4 elements", value.size()));
    return read_fields(value[0], value[1], value[2], value[3]);
  }
  return invalid_type(value, "struct ChartRequest");
}

Result<ChartRequest> read_chart_request(std::string_view text) {
  auto value = parse_json(text);
  if (!value) return tl::unexpected(value.error());
  return chart_request_from_value(*value);
}

// The second reading decides the result: its error replaces the one in the outcome, and if it
// succeeds, its request is returned.
Result<ChartRequest> parse_chart_request(Result<ChartRequest> outcome, std::string_view text) {
  if (outcome) return outcome;
  auto value = parse_json(text);
  if (!value) return tl::unexpected(value.error());
  return chart_request_from_value(*value);
}

ToolResult<ChartRequest> chart_request_error(Result<ChartRequest> outcome) {
  if (outcome) return std::move(*outcome);
  return tool_fail(ToolError::invalid_chart_request(outcome.error().to_string() + std::string(kChartRequestHint)));
}

// String input is taken without its JSON quotes, while an object under "input" is written out as
// compact JSON. An input that is a bare string has no such member and therefore keeps its quotes.
std::string charting_input_text(const Json& input) {
  if (input.is_object()) {
    auto it = input.find("input");
    if (it != input.end()) return text::trim(it->is_string() ? it->get<std::string>() : to_compact(*it));
  }
  return text::trim(to_compact(input));
}

}  // namespace kelvarin
