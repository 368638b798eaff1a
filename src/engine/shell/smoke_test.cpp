/*
 * Runs one fixed conversation through storage and the charting tool, stopping at the first step
 * that fails. The runner reaches storage only through the store interface, while the database
 * store takes a pooled connection for each call. Rows written before a failing step are not
 * deleted here.
 */
#include "engine/shell/smoke_test.h"

#include <iostream>

#include "engine/shell/smoke_test_store.h"
#include "engine/tools/tool_executor.h"

namespace kelvarin {

namespace {

// Labels and data pair up by position, three of each, and the whole chart sits under "input".
Json smoke_chart_arguments() {
  Json chart = Json::object();
  chart["chart_type"] = "bar";
  chart["title"] = "Smoke Test";
  chart["labels"] = Json::array({"runtime", "db", "tool"});
  chart["data"] = Json::array({1, 1, 1});
  return Json{{"input", chart}};
}

}  // namespace

Result<int64_t> DatabaseSmokeTestStore::create_conversation(const std::string& title) const {
  // The id is made before the insert, so it can be returned without reading it back from the
  // database.
  const int64_t id = next_id(db_);
  auto conn = db_.pool->acquire();
  if (!conn) return tl::unexpected(conn.error());
  if (auto done = (*conn)->execute("INSERT INTO conversations (id, title) VALUES (?, ?)", {id, title}); !done)
    return tl::unexpected(done.error());
  return id;
}

Result<int64_t> DatabaseSmokeTestStore::save_message(int64_t conversation_id, const std::string& role,
                                                     const std::string& content, bool hide_evidence) const {
  const int64_t id = next_id(db_);
  auto conn = db_.pool->acquire();
  if (!conn) return tl::unexpected(conn.error());
  if (auto done = (*conn)->execute(
          "INSERT INTO messages (id, conversation_id, role, content, hide_evidence) VALUES (?, ?, ?, ?, ?)",
          {id, conversation_id, role, content, int64_t{hide_evidence ? 1 : 0}});
      !done)
    return tl::unexpected(done.error());
  // Reached only once the message is inserted; the caller gets the message id only when both
  // statements succeed.
  if (auto done = (*conn)->execute("UPDATE conversations SET updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                                   {conversation_id});
      !done)
    return tl::unexpected(done.error());
  return id;
}

Result<std::vector<Tool>> DatabaseSmokeTestStore::list_tools() const {
  auto conn = db_.pool->acquire();
  if (!conn) return tl::unexpected(conn.error());
  std::vector<Tool> tools;
  auto done = (*conn)->query(
      "SELECT id, name, description, CAST(code AS TEXT) as code, language, script_path, required_intent, "
      "safety_level, version FROM tools",
      {}, [&](const db::Row& row) {
        Tool t;
        t.id = row.i64_or("id", 0);
        t.name = row.text_or("name");
        t.description = row.opt_text("description");
        t.code = row.opt_text("code");
        t.language = row.opt_text("language");
        t.script_path = row.opt_text("script_path");
        t.required_intent = row.opt_text("required_intent");
        t.safety_level = row.text_or("safety_level", "standard");
        t.version = row.opt_text("version");
        tools.push_back(std::move(t));
        return true;
      });
  // A query that fails partway gives the error, not the tools gathered so far.
  if (!done) return tl::unexpected(done.error());
  return tools;
}

Result<void> run_smoke_test(const SmokeTestStore& store, const ToolCallOptions& options) {
  std::cout << "🧪 Running deterministic smoke test..." << std::endl;
  auto conversation = store.create_conversation("Smoke Test");
  if (!conversation) return tl::unexpected(conversation.error());
  if (auto saved = store.save_message(*conversation, "user", "Create a simple smoke test chart.", false); !saved)
    return tl::unexpected(saved.error());
  auto tools = store.list_tools();
  if (!tools) return tl::unexpected(tools.error());
  // Points into the tools vector, which must stay alive and unchanged until the tool has run. The
  // first exact name match wins.
  const Tool* charting = nullptr;
  for (const auto& t : *tools)
    if (t.name == "charting") {
      charting = &t;
      break;
    }
  if (!charting) return fail("charting tool not found in database");
  // Runs the row just read from the store, so the stored tool definition is tested along with the
  // executor.
  auto reply = execute_tool(*charting, smoke_chart_arguments(), options);
  if (!reply) return fail(tool_error_message(reply.error()));
  // The assistant message is stored only after the tool succeeds; a failed run leaves the user
  // message without a reply.
  if (auto saved = store.save_message(*conversation, "assistant", *reply, false); !saved)
    return tl::unexpected(saved.error());
  std::cout << "✅ Smoke test stored a user message and chart response in conversation " << *conversation << "."
            << std::endl;
  return {};
}

// The temporary store lives until the call it is passed to returns, so the reference stays valid
// throughout; the options keep their defaults.
Result<void> run_smoke_test(const EngineHandle& engine) { return run_smoke_test(DatabaseSmokeTestStore(engine.db)); }

}  // namespace kelvarin
