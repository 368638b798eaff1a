/*
 * Reads and writes the JSON record of a work item's latest run. Both directions treat a null as an
 * absent field, and the reader also lets any key be missing, so "{}" reads as the empty record.
 */
#include "records/work_item_metadata.h"

#include <array>

#include "support/json.h"
#include "support/json_or_null.h"
#include "support/json_reader.h"

namespace kelvarin {

namespace {

// The reader picks keys by index, so the order here must match its table. The writer spells the
// same names out itself; a renamed key has to change in both places.
constexpr std::array<std::string_view, 5> kKeys{"latest_run_id", "latest_run_status", "latest_artifact_ids",
                                                "latest_response_excerpt", "last_executed_at"};

// Two layers: the Result tells whether reading worked, the optional whether there was a list. Null
// gives a success holding no list, [] a success holding an empty one, and a list that fails to
// read passes its error on.
Result<std::optional<std::vector<int64_t>>> read_optional_i64_list(const JsonSource& source, const JsonValue& value) {
  if (value.kind == JsonKind::Null) return std::optional<std::vector<int64_t>>{};
  auto list = read_i64_list(source, value);
  if (!list) return tl::unexpected(std::move(list.error()));
  return std::optional<std::vector<int64_t>>(std::move(*list));
}

}  // namespace

Result<WorkItemRuntimeMetadata> read_work_item_runtime_metadata(std::string_view text) {
  return read_json_text<WorkItemRuntimeMetadata>(
      text, [](const JsonSource& source, const JsonValue& value) -> Result<WorkItemRuntimeMetadata> {
        WorkItemRuntimeMetadata m;
        const std::array<JsonField, 5> fields{{
            {kKeys[0], false, json_into(source, m.latest_run_id, read_optional_i64)},
            {kKeys[1], false, json_into(source, m.latest_run_status, read_optional_string)},
            {kKeys[2], false, json_into(source, m.latest_artifact_ids, read_optional_i64_list)},
            {kKeys[3], false, json_into(source, m.latest_response_excerpt, read_optional_string)},
            {kKeys[4], false, json_into(source, m.last_executed_at, read_optional_string)},
        }};
        if (auto ok = read_struct(source, value, "WorkItemRuntimeMetadata", fields); !ok)
          return tl::unexpected(std::move(ok.error()));
        return m;
      });
}

std::string write_work_item_runtime_metadata(const WorkItemRuntimeMetadata& m) {
  Json j = Json::object();
  j["latest_run_id"] = json_or_null(m.latest_run_id);
  j["latest_run_status"] = json_or_null(m.latest_run_status);
  // An empty list stays distinct from an absent one, which is written as null.
  j["latest_artifact_ids"] = json_or_null(m.latest_artifact_ids);
  j["latest_response_excerpt"] = json_or_null(m.latest_response_excerpt);
  j["last_executed_at"] = json_or_null(m.last_executed_at);
  return to_compact(j);
}

}  // namespace kelvarin
