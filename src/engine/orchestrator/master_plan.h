#pragma once
// The master plan: the orchestrator agent's list of macro tasks, and the reader that turns its
// reply into the tasks the run carries out.
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/orchestrator/timed_model_call.h"
#include "records/orchestration.h"

namespace kelvarin {

//! Asks the orchestrator agent for the plan; a blank text is sent as "current user query". A
//! failed call stays a failure: its error text never becomes a plan.
ModelAnswer run_master_planner(const llm::ModelClient& client, const llm::Agent& agent, std::string_view text,
                               std::chrono::milliseconds limit, std::stop_token stop = {});

//! The plan a text holds. A valid plan is read as written first (the whole text, then a fenced
//! block, then the span from the first '[' to the last ']'), so escaped quotes inside it survive;
//! only then is the lenient repair tried. An unreadable or empty plan becomes one "chat" task
//! carrying `query`, after a warning line.
std::vector<MacroTask> parse_master_plan(std::string_view text, const std::string& query);

//! The steps a domain planner's reply holds: a JSON array of strings read as written (whole, in a
//! fenced block, or the bracketed span) first, else the lenient micro-step reader. Never empty.
std::vector<std::string> read_step_list(std::string_view reply, const std::string& task);

//! The inside of the first ``` fenced block (its info word dropped), if the text has one.
std::optional<std::string> fenced_block(std::string_view text);

}  // namespace kelvarin
