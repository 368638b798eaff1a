#pragma once
// An agent as the rest of the system sees it: its row of `agents` with the names of its linked
// tools. Also the stored form of an agent version (compact JSON).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/json_fwd.h"

namespace kelvarin {

class JsonSource;
struct JsonValue;

struct AgentInfo {
  int64_t id = 0;
  std::string name;
  std::string description;
  std::vector<std::string> tools;  //!< names of the tools linked through `agent_tools`
  std::string instructions;
  std::string model;
  std::string domain;
  std::string version;
  std::optional<std::string> code;
  std::vector<std::string> source_files;  //!< no column backs it; empty in listings

  bool operator==(const AgentInfo&) const = default;
};

//! Reads one record from a whole text (only whitespace around it).
Result<AgentInfo> parse_agent_info(std::string_view text);
//! Reads one record from a parsed value.
Result<AgentInfo> read_agent_info(const JsonSource& source, const JsonValue& value);
//! The one JSON form: keys in field order, `code` null when absent, the id a number (the API
//! turns it into text at its edge).
Json agent_info_to_json(const AgentInfo& agent);
//! The stored form of a version: agent_info_to_json as compact text.
std::string write_agent_info(const AgentInfo& agent);

}  // namespace kelvarin
