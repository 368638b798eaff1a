/*
 * Converts an agent between JSON and AgentInfo through two lists of the same ten keys, one for
 * reading and one for writing. Text passes through parse_agent_info into read_agent_info; the way
 * out is write_agent_info over agent_info_to_json. A key changed in one list needs the same change
 * in the other, or a written record no longer reads back equal.
 */
#include "records/agent_info.h"

#include <array>

#include "support/json.h"
#include "support/json_or_null.h"
#include "support/json_reader.h"

namespace kelvarin {

Result<AgentInfo> read_agent_info(const JsonSource& source, const JsonValue& value) {
  AgentInfo a;
  // The readers write straight into `a`. The flag is false for `code` alone, the one optional
  // member.
  const std::array<JsonField, 10> fields{{
      {"id", true, json_into(source, a.id, read_i64)},
      {"name", true, json_into(source, a.name, read_string)},
      {"description", true, json_into(source, a.description, read_string)},
      {"tools", true, json_into(source, a.tools, read_string_list)},
      {"instructions", true, json_into(source, a.instructions, read_string)},
      {"model", true, json_into(source, a.model, read_string)},
      {"domain", true, json_into(source, a.domain, read_string)},
      {"version", true, json_into(source, a.version, read_string)},
      {"code", false, json_into(source, a.code, read_optional_string)},
      {"source_files", true, json_into(source, a.source_files, read_string_list)},
  }};
  if (auto r = read_struct(source, value, "AgentInfo", fields); !r) return tl::unexpected(std::move(r.error()));
  return a;
}

Result<AgentInfo> parse_agent_info(std::string_view text) { return read_json_text<AgentInfo>(text, read_agent_info); }

Json agent_info_to_json(const AgentInfo& a) {
  Json j = Json::object();
  j["id"] = a.id;
  j["name"] = a.name;
  j["description"] = a.description;
  j["tools"] = a.tools;
  j["instructions"] = a.instructions;
  j["model"] = a.model;
  j["domain"] = a.domain;
  j["version"] = a.version;
  // The key is written even when there is no code, so that a record keeps its ten keys.
  j["code"] = json_or_null(a.code);
  j["source_files"] = a.source_files;
  return j;
}

std::string write_agent_info(const AgentInfo& a) { return to_compact(agent_info_to_json(a)); }

}  // namespace kelvarin
