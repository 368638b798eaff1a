// The database half of the staging: reading the tools.
#include "backend/tools.h"
#include "engine/utils/tool_runtime.h"

namespace kelvarin {

Result<std::vector<Tool>> load_tools(const DbHandle& db) {
  auto tools = list_tools(db);
  if (!tools) return fail(std::move(tools.error()).with_context("failed to read the tools"));
  return std::move(*tools);
}

}  // namespace kelvarin
