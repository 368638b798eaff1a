/*
 * Fills a ChartRequest from JSON text or from an object parsed earlier. Both ways end in
 * read_record, so they take the same keys and types.
 */
#include "records/chart_request.h"

#include <array>

#include "support/json.h"
#include "support/json_reader.h"

namespace kelvarin {

namespace {

Result<ChartRequest> read_record(const JsonSource& source, const JsonValue& value) {
  ChartRequest c;
  // Labels and data are read independently of each other, so their lengths may differ in the
  // result.
  const std::array<JsonField, 4> fields{{
      {"chart_type", true, json_into(source, c.chart_type, read_string)},
      {"title", true, json_into(source, c.title, read_string)},
      {"labels", true, json_into(source, c.labels, read_string_list)},
      {"data", true, json_into(source, c.data, read_f64_list)},
  }};
  if (auto ok = read_struct(source, value, "ChartRequest", fields); !ok) return tl::unexpected(std::move(ok.error()));
  return c;
}

}  // namespace

Result<ChartRequest> read_chart_request(std::string_view text) {
  return read_json_text<ChartRequest>(text, read_record);
}

Result<ChartRequest> visit_chart_request_map(const Json& object) {
  auto value = json_value_from(object);
  if (!value) return tl::unexpected(std::move(value.error()));
  const JsonSource unpositioned;
  // Tested before read_record, so that a value of the wrong kind is reported under the struct's
  // name.
  if (value->kind != JsonKind::Object) return tl::unexpected(invalid_type(unpositioned, *value, "struct ChartRequest"));
  return read_record(unpositioned, *value);
}

}  // namespace kelvarin
