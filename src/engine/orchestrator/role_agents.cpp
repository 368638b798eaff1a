/*
 * Picks the agent record for each role of a run and builds model agents from instructions; the
 * lookups return pointers into the caller's vector, valid only while it stays unchanged.
 */
#include "engine/orchestrator/role_agents.h"

#include <fmt/format.h>

#include "records/rows.h"

namespace kelvarin {

namespace {
// The first match in list order wins and later duplicates are ignored; no match gives nullptr,
// which callers must check.
template <typename Pred>
const AgentInfo* find_first(const std::vector<AgentInfo>& agents, Pred pred) {
  for (const auto& a : agents)
    if (pred(a)) return &a;
  return nullptr;
}
}  // namespace

const AgentInfo* find_chat_agent(const std::vector<AgentInfo>& agents) {
  return find_first(agents, [](const AgentInfo& a) { return a.domain == "chat"; });
}
const AgentInfo* find_orchestrator_agent(const std::vector<AgentInfo>& agents) {
  return find_first(agents, [](const AgentInfo& a) { return a.domain == "orchestrator"; });
}
const AgentInfo* find_synthesizer_agent(const std::vector<AgentInfo>& agents) {
  return find_first(agents, [](const AgentInfo& a) { return a.domain == "synthesizer"; });
}
const AgentInfo* find_grounding_agent(const std::vector<AgentInfo>& agents) {
  // Matched by exact, case-sensitive name, whereas the other three roles go by domain.
  return find_first(agents, [](const AgentInfo& a) { return a.name == "Grounding Agent"; });
}

AgentInfo default_chat_agent() {
  AgentInfo a;
  a.name = "Chat Assistant";
  a.description = "Direct chat fallback";
  a.instructions =
      "You are a concise, helpful assistant. Answer directly and clearly without using tools unless explicitly "
      "required.";
  a.domain = "chat";
  a.version = kDefaultVersion;
  return a;
}

llm::Agent build_preamble_agent(const std::string& model, const std::string& preamble) { return {model, preamble}; }

llm::Agent build_orchestrator_agent(const std::string& model, const std::string& base_preamble,
                                    const std::vector<AgentInfo>& agents) {
  std::string list;
  for (size_t i = 0; i < agents.size(); ++i) {
    const auto& a = agents[i];
    // A skipped agent still uses up its number: agents of domains orchestrator, web and chat give
    // a list that starts at 2 and ends at 3.
    if (a.domain == "kelvarin" || a.domain == "orchestrator") continue;
    list += fmt::format("{}. \"{}\" - {}\n", i + 1, a.domain, a.description);
  }
  return {model, base_preamble + "\n\n═══ AVAILABLE DOMAINS ═══\n" + list + "\n"};
}

}  // namespace kelvarin
