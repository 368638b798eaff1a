/*
 * Checks database and charting tool together with fixed input, without asking a model for anything
 * in this code. run_smoke_test creates a conversation, stores a user message, looks up the tool,
 * executes it and stores its reply as the assistant's message. The first failing step ends the
 * test with its error; nothing here removes what earlier steps stored.
 */
#include "shell/smoke_test.h"

#include <fmt/format.h>

#include "backend/conversations.h"
#include "backend/tools.h"
#include "engine/tools/tool_executor.h"
#include "support/console.h"

namespace kelvarin {

namespace {

Json smoke_chart_arguments() {
  Json chart = Json::object();
  chart["chart_type"] = "bar";
  chart["title"] = "Smoke Test";
  chart["labels"] = Json::array({"runtime", "db", "tool"});
  chart["data"] = Json::array({1, 1, 1});
  // The chart is nested under "input"; its three labels pair with three data values.
  return Json{{"input", chart}};
}

}  // namespace

Result<void> run_smoke_test(const EngineHandle& engine) {
  const DbHandle& db = engine.db;
  console::line("🧪 Running deterministic smoke test...");
  auto conversation = create_conversation(db, "Smoke Test");
  if (!conversation) return fail(conversation.error());
  if (auto saved = save_message(db, *conversation, "user", "Create a simple smoke test chart.", false); !saved)
    return fail(saved.error());
  auto tools = list_tools(db);
  if (!tools) return fail(tools.error());
  const Tool* charting = nullptr;
  for (const auto& t : *tools)
    if (t.name == "charting") {
      // Points into `tools`, which must outlive the call to execute_tool.
      charting = &t;
      break;
    }
  if (!charting) return fail("charting tool not found in database");
  auto reply = execute_tool(*charting, smoke_chart_arguments());
  if (!reply) return fail(tool_error_message(reply.error()));
  if (auto saved = save_message(db, *conversation, "assistant", *reply, false); !saved) return fail(saved.error());
  console::line(
      fmt::format("✅ Smoke test stored a user message and chart response in conversation {}.", *conversation));
  return {};
}

}  // namespace kelvarin
