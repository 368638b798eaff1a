#pragma once
// The supervisor's task prompt: goal and task, selected artifacts, attached files, the tools
// block with the tool-call protocol and result schema, context, progress, the closing command
// and the optional monitoring and desktop hints.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db_handle.h"
#include "llm/model_client.h"
#include "records/rows.h"

namespace kelvarin::dispatcher {

inline constexpr const char* kSelectedArtifactsMarker = "SELECTED ARTIFACTS:";
inline constexpr const char* kDefaultArtifactContextHeader =
    "ATTACHED ARTIFACTS (the user explicitly selected these as context \u2014 use them to answer):";

//! "- {name} [{safety_level}]: {description}".
std::string format_tool_line(const Tool& tool);
//! Empty for no tools; otherwise the tool list, the protocol, the result schema and the rules.
std::string format_tools_block(const std::vector<Tool>& tools);
bool has_charting_tool(const std::vector<Tool>& tools);
//! "\n{text}\n" around a present text.
std::optional<std::string> wrap_in_newlines(std::optional<std::string> text);

struct ArtifactSplit {
  std::string artifact_block;  //!< "{header}\n{section}\n\n", or empty
  std::string prompt_context;  //!< the context without the first selected-artifacts section
};
//! Cuts the first "SELECTED ARTIFACTS:" section (up to the next blank line) out of the context.
//! `header` is asked only when the marker is present.
ArtifactSplit split_selected_artifacts(const std::string& context, const std::function<std::string()>& header);
//! The text of every readable file named by an "[Attached File:" or "[Attached Image:" line of
//! the user messages, each cut to 8000 bytes.
std::string collect_attached_files(const std::vector<llm::ChatMessage>& history);

struct TaskPromptParts {
  std::string goal, task, artifact_block, attachment_block, tools_block, context, progress, monitoring_block,
      hints_block;
};
std::string format_task_prompt(const TaskPromptParts& parts);

//! Assembles the whole prompt; reads the "artifact_context_header" setting when it needs it.
std::string build_task_prompt(const DbHandle& db, const std::string& goal, const std::string& task,
                              const std::string& memory_context, const std::string& progress_log,
                              const std::vector<llm::ChatMessage>& history, const std::vector<Tool>& tools);

}  // namespace kelvarin::dispatcher
