#pragma once
// The agent records of the run's roles and the model agents built from them.
#include <optional>
#include <string>
#include <vector>

#include "llm/model_client.h"
#include "records/agent_info.h"

namespace kelvarin {

const AgentInfo* find_chat_agent(const std::vector<AgentInfo>& agents);
const AgentInfo* find_orchestrator_agent(const std::vector<AgentInfo>& agents);
const AgentInfo* find_synthesizer_agent(const std::vector<AgentInfo>& agents);
const AgentInfo* find_grounding_agent(const std::vector<AgentInfo>& agents);

//! The built-in chat agent used when no agent has the domain "chat".
AgentInfo default_chat_agent();

//! A tool-less agent for `model` with `preamble`. Contacts nothing.
llm::Agent build_preamble_agent(const std::string& model, const std::string& preamble);
//! The orchestrator's instructions followed by the numbered list of the domains the agents serve.
llm::Agent build_orchestrator_agent(const std::string& model, const std::string& base_preamble,
                                    const std::vector<AgentInfo>& agents);

}  // namespace kelvarin
