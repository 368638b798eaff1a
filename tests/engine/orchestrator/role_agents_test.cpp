// The role lookups in the agent list and the orchestrator's numbered domain list.
#include <gtest/gtest.h>

#include "engine/orchestrator/role_agents.h"

using namespace kelvarin;

namespace {
// Builds agent lists by hand and checks which entry each role lookup returns and how the domain
// list in the orchestrator's preamble is numbered. The helper fills only name, domain and
// description, so other fields keep their defaults.
AgentInfo agent(std::string name, std::string domain, std::string description = "") {
  AgentInfo a;
  a.name = std::move(name);
  a.domain = std::move(domain);
  a.description = std::move(description);
  return a;
}
}  // namespace

TEST(OrchestratorAgents, Lookups) {
  const std::vector<AgentInfo> agents = {agent("A", "Chat"),
                                         agent("B", "chat "),
                                         agent("C", "chat"),
                                         agent("D", "chat"),
                                         agent("Grounding Agent", "web"),
                                         agent("E", "orchestrator"),
                                         agent("F", "synthesizer")};
  // The domain must match exactly: "Chat" differs in case and "chat " in its trailing blank. Of
  // the two exact matches, C and D, the first wins.
  EXPECT_EQ(find_chat_agent(agents)->name, "C");
  EXPECT_EQ(find_grounding_agent(agents)->name, "Grounding Agent");
  EXPECT_EQ(find_orchestrator_agent(agents)->name, "E");
  EXPECT_EQ(find_synthesizer_agent(agents)->name, "F");
  EXPECT_EQ(find_chat_agent({}), nullptr);
  // Neither the lower-case name nor the domain "x" matches, so the result is null.
  EXPECT_EQ(find_grounding_agent({agent("grounding agent", "x")}), nullptr);
  const AgentInfo fallback = default_chat_agent();
  EXPECT_EQ(fallback.name, "Chat Assistant");
  EXPECT_EQ(fallback.instructions.size(), 113u);
}

TEST(OrchestratorAgents, DomainListKeepsPositions) {
  const std::vector<AgentInfo> agents = {agent("o", "orchestrator"), agent("w", "web", "Web things"),
                                         agent("k", "kelvarin"), agent("e", "", ""), agent("O", "Orchestrator", "x")};
  // The numbers are positions in the whole list, counted from 1. Entries 1 and 3 are left out, so
  // 2, 4 and 5 remain. Leaving out is case-sensitive, which keeps "Orchestrator" in.
  const llm::Agent built = build_orchestrator_agent("m", "BASE", agents);
  EXPECT_EQ(built.model, "m");
  EXPECT_EQ(built.preamble,
            "BASE\n\n═══ AVAILABLE DOMAINS ═══\n2. \"web\" - Web things\n4. \"\" - \n5. \"Orchestrator\" - x\n\n");
  // When every agent is left out, the heading still stands over an empty list.
  EXPECT_EQ(build_orchestrator_agent("m", "", {agent("k", "kelvarin")}).preamble, "\n\n═══ AVAILABLE DOMAINS ═══\n\n");
  EXPECT_EQ(build_preamble_agent("m", "p").preamble, "p");
}
