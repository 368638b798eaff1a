#pragma once
// A fresh database whose catalogue tables start empty, whatever the seed put there.
#include "db/fresh_db_fixture.h"

namespace kelvarin::testing {

class CatalogueTest : public FreshDbTest {
 protected:
  DbHandle& start_empty() {
    auto& db = start();
    for (const char* table : {"agent_planners", "agent_tools", "supervisor_agents", "tool_test_cases", "supervisors",
                              "planners", "tools", "agents", "versions"}) {
      auto r = exec(std::string("DELETE FROM ") + table);
      if (!r) ADD_FAILURE() << table << ": " << r.error().to_string();
    }
    return db;
  }
};

}  // namespace kelvarin::testing
