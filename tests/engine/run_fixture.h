/*
 * Gives each test its own folder, database and fake model server, and reads back what the engine
 * stored. SetUp points OLLAMA_HOST at the server, and the first call to engine() then opens the
 * database and builds the model client. The row helpers reach the database through db(), so any of
 * them can trigger that opening. Changes to the folder or environment that the engine should see
 * must therefore come before the first helper call. The add functions return the new row's id for
 * use in later links.
 */
#pragma once
// A fresh database in a private folder, the fake model server, and the engine block on both;
// helpers to seed rows and read back a run's row and trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "engine/engine_handle.h"
#include "state/startup.h"
#include "fake_model_server/fake_model_server.h"
#include "platform/process_runner.h"
#include "support_lib/temp_dir.h"

namespace kelvarin::testing {

struct TraceRow {
  // Order within one run, starting at 1 in the traces the tests write; a number whose insert
  // failed is missing from the rows.
  int64_t sequence;
  std::string event_type, status;
  std::optional<std::string> domain, step_text, model, message, details;
};

struct RunRow {
  std::string status;
  // Optional so that a test can tell a run without a reply or error from one that has text there.
  std::optional<std::string> final_response, error_message;
  std::string user_query;
};

class EngineTest : public ::testing::Test {
 protected:
  // The server must be running before its URL is read, and the variable must be set before
  // engine() builds the client. A derived fixture calls this first, before it seeds rows.
  void SetUp() override {
    enter_new_folder();
    ASSERT_TRUE(server_.start());
    host_.set(server_.url());
  }
  // The engine is released before the folder that holds its database is removed, and the process
  // steps out of that folder first.
  void TearDown() override {
    server_.stop();
    engine_.reset();
    std::filesystem::current_path("/");
    folder_.reset();
  }

  //! Leaves the current folder (removing it) for a new one, with its runtime folder.
  void enter_new_folder() {
    // The process must not stand in a folder that is about to be deleted. An engine that is
    // already open is left as it is, so call this before engine() if the test needs a database in
    // the new folder.
    std::filesystem::current_path("/");
    folder_.reset();
    folder_.emplace("kelvarin-engine");
    dir_ = folder_->path();
    std::filesystem::create_directories(dir_ / "xdg");
    std::filesystem::current_path(dir_);
    runtime_.set((dir_ / "xdg").string());
  }

  //! Opens the database; the engine's model client reads OLLAMA_HOST now.
  EngineHandle& engine() {
    // Opened once and then shared, so rows seeded through one helper are visible to the engine and
    // to the others.
    if (!engine_) {
      auto db = init_db();
      if (!db) ADD_FAILURE() << db.error().to_string();
      engine_.emplace(EngineHandle{llm::ModelClient(), *db});
    }
    return *engine_;
  }
  //! Points the model client (and the model list) at a closed loopback port.
  void use_dead_server() {
    // Setting the variable alone would not reach a client that is already built, so the client is
    // replaced too. The database stays open with its rows.
    host_.set("http://127.0.0.1:9");
    engine().model_client = llm::ModelClient();
  }
  //! Removes the seeded catalogue, so a test sees only the agents, supervisors and tools it adds.
  void clear_catalogue() {
    // The link tables are emptied first, so no agent, supervisor or tool is deleted while a link
    // row still names it.
    for (const char* table :
         {"agent_planners", "supervisor_agents", "agent_tools", "supervisors", "planners", "agents", "tools"})
      exec(std::string("DELETE FROM ") + table);
  }
  const DbHandle& db() { return engine().db; }

  // A failure is recorded against the test but does not stop it; the caller gets -1.
  int64_t exec(const std::string& sql, const std::vector<db::Value>& params = {}) {
    auto r = db().pool->with([&](db::Connection& c) { return c.execute(sql, params); });
    if (!r) ADD_FAILURE() << sql << ": " << r.error().to_string();
    return r ? *r : -1;
  }
  int64_t count(const std::string& table) {
    auto r = db().pool->with([&](db::Connection& c) { return c.query_i64("SELECT COUNT(*) FROM " + table); });
    // A failed query gives -1 without recording a failure, so a comparison with an expected count
    // fails instead.
    return r && *r ? **r : -1;
  }
  int64_t add_agent(const std::string& name, const std::string& domain, const std::string& instructions,
                    const std::string& model = "", const std::string& description = "") {
    // The id is drawn before the insert, so it is returned even when the insert fails; exec has
    // then already marked the test as failed.
    const int64_t id = next_id(db());
    exec("INSERT INTO agents (id, name, description, instructions, model, domain) VALUES (?, ?, ?, ?, ?, ?)",
         {id, name, description, instructions, model, domain});
    return id;
  }
  int64_t add_supervisor(const std::string& domain, std::optional<std::string> keywords, int priority = 0) {
    const int64_t id = next_id(db());
    // The name is built from the domain, so "web" gives "web supervisor". Absent keywords are
    // stored as NULL, not as an empty string.
    exec("INSERT INTO supervisors (id, name, domain, fast_path_keywords, routing_priority) VALUES (?, ?, ?, ?, ?)",
         {id, domain + " supervisor", domain, keywords ? db::Value(*keywords) : db::Value(db::Null{}),
          int64_t{priority}});
    return id;
  }
  int64_t add_tool(const std::string& name, std::optional<std::string> intent) {
    const int64_t id = next_id(db());
    exec("INSERT INTO tools (id, name, language, required_intent) VALUES (?, ?, 'native', ?)",
         {id, name, intent ? db::Value(*intent) : db::Value(db::Null{})});
    return id;
  }
  // Two rows make the chain: supervisor to agent, and agent to tool. Nothing joins supervisor and
  // tool directly.
  void link(int64_t supervisor, int64_t agent, int64_t tool) {
    exec("INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (?, ?, ?)", {next_id(db()), agent, tool});
    exec("INSERT INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (?, ?, ?)",
         {next_id(db()), supervisor, agent});
  }
  int64_t add_conversation() {
    const int64_t id = next_id(db());
    exec("INSERT INTO conversations (id, title) VALUES (?, 'Test')", {id});
    return id;
  }
  int64_t add_message(int64_t conversation, const std::string& role, const std::string& content) {
    const int64_t id = next_id(db());
    exec("INSERT INTO messages (id, conversation_id, role, content) VALUES (?, ?, ?, ?)",
         {id, conversation, role, content});
    return id;
  }
  void add_attachment(int64_t message, const std::string& filename, const std::string& path, const std::string& type) {
    // Only the row is written, with a fixed size of 1; a test that needs the file itself must
    // create it at that path.
    exec("INSERT INTO attachments (id, message_id, filename, file_path, content_type, size) VALUES (?, ?, ?, ?, ?, 1)",
         {next_id(db()), message, filename, path, type});
  }

  //! Every row of `sql`, each made into a T by `make`.
  template <class T>
  std::vector<T> select_rows(const std::string& sql, const std::function<T(const db::Row&)>& make) {
    std::vector<T> out;
    auto r = db().pool->with([&](db::Connection& c) {
      return c.query(sql, {}, [&](const db::Row& row) {
        out.push_back(make(row));
        return true;
      });
    });
    // Rows collected before the error are still returned.
    if (!r) ADD_FAILURE() << sql << ": " << r.error().to_string();
    return out;
  }
  std::vector<RunRow> runs() {
    // The id breaks ties between runs with the same start time, which keeps the order repeatable.
    return select_rows<RunRow>(
        "SELECT status, final_response, error_message, user_query FROM execution_runs ORDER BY started_at, id",
        [](const db::Row& r) {
          // Positions 0 and 3 follow the SELECT list, so reordering its columns means changing
          // them here.
          return RunRow{r.text(0), r.opt_text("final_response"), r.opt_text("error_message"), r.text(3)};
        });
  }
  std::vector<TraceRow> trace() {
    // Events of several runs come back in one list, grouped by run.
    return select_rows<TraceRow>(
        "SELECT sequence, event_type, status, domain, step_text, model, message, details FROM execution_events "
        "ORDER BY run_id, sequence",
        [](const db::Row& r) {
          return TraceRow{r.i64(0),
                          r.text(1),
                          r.text(2),
                          r.opt_text("domain"),
                          r.opt_text("step_text"),
                          r.opt_text("model"),
                          r.opt_text("message"),
                          r.opt_text("details")};
        });
  }
  //! "n:type:status" per event, in order.
  std::vector<std::string> trace_summary() {
    std::vector<std::string> out;
    // For example, the first event of a run gives "1:run_started:running".
    for (const auto& e : trace()) out.push_back(std::to_string(e.sequence) + ":" + e.event_type + ":" + e.status);
    return out;
  }
  std::vector<Json> chats() { return server_.chat_requests(); }
  //! Runs the built program with `args` in this test's folder, on the fake model server.
  Result<ProcessResult> run_built_program(const std::vector<std::string>& args,
                                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
    ProcessOptions o;
    o.argv = {KELVARIN_PATH};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.cwd = dir_.string();
    // Uses the fake server's own URL, not the current OLLAMA_HOST, so use_dead_server() does not
    // affect the program started here.
    o.env = {{"OLLAMA_HOST", server_.url()}, {"XDG_RUNTIME_DIR", (dir_ / "xdg").string()}};
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.timeout = std::chrono::seconds(120);
    return run_process(o);
  }

  // Put back when the test ends: later tests in the same process must not inherit them.
  ScopedCurrentPath cwd_;
  ScopedEnv runtime_{"XDG_RUNTIME_DIR"};
  ScopedEnv host_{"OLLAMA_HOST"};
  std::optional<TempDir> folder_;
  std::filesystem::path dir_;
  FakeModelServer server_;
  // Declared last and so destroyed first, before the server and the folder it depends on, even if
  // TearDown did not get to reset it.
  std::optional<EngineHandle> engine_;
};

}  // namespace kelvarin::testing
