/*
 * Drives one supervisor run from seed to trace. SetUp starts the model server, builds the engine
 * on its address and inserts the run row; a test then seeds a supervisor, scripts replies and tool
 * behaviours, and calls run(). That passes the scripted executor to run_supervisor, and afterwards
 * events() reads the run's rows from the database while prompts() reads the requests the server
 * recorded. The run id ties these steps together, so seeding and scripting come before run() and
 * reading after it.
 */
#pragma once
// A supervisor run against a real database, the fake model server and scripted tools: seeds a
// supervisor with one agent and its tools, scripts the model's replies in order, and reads the
// trace the run wrote.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backend/settings.h"
#include "db/sqlite.h"
#include "engine/orchestrator/dispatcher/dispatch_db.h"
#include "engine/engine_handle.h"
#include "engine/orchestrator/dispatcher/supervisor_run.h"
#include "fake_model_server/fake_model_server.h"

namespace kelvarin::testing {

struct ToolSpec {
  // Not explicit, so a tool list can be written as {{"os_tool"}}, which gives safety "standard"
  // and no required intent.
  ToolSpec(std::string n, std::string safety = "standard", std::optional<std::string> intent = std::nullopt)
      : name(std::move(n)), safety_level(std::move(safety)), required_intent(std::move(intent)) {}
  std::string name;
  std::string safety_level;
  std::optional<std::string> required_intent;
};

//! A recording fake of the tool executor: each tool answers by its scripted behaviour.
class ScriptedTools {
 public:
  using Behaviour = std::function<ToolResult<std::string>(const Json& input, std::stop_token stop)>;
  struct Call {
    std::string tool;
    std::string input;  //!< compact
  };

  // A second registration under the same name replaces the first. The mutex guards only the call
  // list, so register behaviours before the run starts.
  void on(const std::string& tool, Behaviour b) { behaviours_[tool] = std::move(b); }
  void answer(const std::string& tool, std::string output) {
    on(tool, [output](const Json&, std::stop_token) -> ToolResult<std::string> { return output; });
  }
  // Returns a copy made under the lock, so the caller can walk it while further calls are being
  // recorded.
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The returned function holds a pointer to this object, which must outlive it.
  dispatcher::ToolExecutor executor() {
    return [this](const Tool& tool, const Json& input, std::stop_token stop) -> ToolResult<std::string> {
      {
        // The lock covers only the recording. Held during the behaviour, it would deadlock one
        // that reads calls(), as the mutex is not recursive.
        std::lock_guard lock(mutex_);
        calls_.push_back({tool.name, to_compact(input)});
      }
      auto it = behaviours_.find(tool.name);
      // A tool without a behaviour fails as not implemented, yet its call is already recorded.
      if (it == behaviours_.end()) return tool_fail(ToolError::native_not_implemented(tool.name));
      return it->second(input, stop);
    };
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::map<std::string, Behaviour> behaviours_;
};

struct Event {
  int64_t sequence;
  std::string type, status, tool, model, message, details;
};

class DispatchTest : public DispatchDbTest {
 protected:
  void SetUp() override {
    DispatchDbTest::SetUp();
    ASSERT_TRUE(server_.start());
    server_.set_models({"qwen2.5:7b-instruct"});
    host_.set(server_.url());
    start();
    // Built here rather than at construction, because it needs the address of the started server
    // and the open database.
    engine_.emplace(EngineHandle{llm::ModelClient(server_.url()), *db_});
    run_id_ = next_id(*db_);
    ASSERT_TRUE(exec("INSERT INTO execution_runs (id, user_query) VALUES (?, 'q')", {run_id_}));
  }
  void TearDown() override {
    server_.stop();
    DispatchDbTest::TearDown();
  }

  //! A supervisor for `domain` with one agent carrying `tools`.
  void add_supervisor(const std::string& domain, const std::vector<ToolSpec>& tools, bool hide_evidence = false,
                      std::optional<std::string> model = std::nullopt) {
    // A seeded supervisor of the same domain gives way to this one.
    ASSERT_TRUE(exec("DELETE FROM supervisors WHERE domain = ?", {domain}));
    // Both ids are taken up front because the link row and the agent's tool rows refer to them.
    const int64_t sup = next_id(*db_), agent = next_id(*db_);
    ASSERT_TRUE(
        exec("INSERT INTO supervisors (id, name, instructions, model, domain, hide_evidence) VALUES (?, ?, ?, ?, ?, ?)",
             {sup, domain + " supervisor", "You supervise " + domain + ".",
              model ? db::Value(*model) : db::Value(db::Null{}), domain, int64_t{hide_evidence}}));
    ASSERT_TRUE(exec("INSERT INTO agents (id, name, domain) VALUES (?, ?, ?)", {agent, domain + " agent", domain}));
    ASSERT_TRUE(exec("INSERT INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (?, ?, ?)",
                     {next_id(*db_), sup, agent}));
    // Each tool gets its own row plus a link to the one agent. A missing intent is stored as NULL,
    // not as an empty string.
    for (const auto& t : tools) {
      const int64_t tool = next_id(*db_);
      ASSERT_TRUE(
          exec("INSERT INTO tools (id, name, description, language, safety_level, required_intent) VALUES (?, ?, ?, "
               "'rust', ?, ?)",
               {tool, t.name, "The " + t.name + " tool.", t.safety_level,
                t.required_intent ? db::Value(*t.required_intent) : db::Value(db::Null{})}));
      ASSERT_TRUE(
          exec("INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (?, ?, ?)", {next_id(*db_), agent, tool}));
    }
  }

  //! The model's replies, one per turn, in order.
  void script(const std::vector<std::string>& replies) {
    // Each rule serves a single request, so two replies cover two turns: a tool call first, then
    // the final status.
    for (const auto& r : replies) server_.add_rule(Json{{"path", "/api/chat"}, {"content", r}, {"times", 1}});
  }

  void set(const char* key, const std::string& value) { ASSERT_TRUE(set_setting(*db_, key, value)); }
  std::string get(const char* key) { return get_setting(*db_, key); }

  // The screenshot test keeps the default task and sends no chat request; tests that script the
  // model pass a task of their own.
  Result<SupervisorResult> run(const std::string& domain, const std::string& goal,
                               const std::string& task = "Executing fast-path request") {
    SupervisorStep step;
    step.run_id = run_id_;
    step.domain = domain;
    step.step_text = task;
    step.query = goal;
    step.progress = "Fast-path execution start.";
    step.model_timeout = model_timeout_;
    dispatcher::DispatchServices services;
    services.execute_tool = tools_.executor();
    return dispatcher::run_supervisor(*engine_, sequence_, step, services);
  }

  std::vector<Event> events() {
    std::vector<Event> out;
    // Nullable columns become empty strings, and the column order must match the fields of Event.
    for (auto& r : rows("SELECT sequence, event_type, status, COALESCE(tool_name, ''), COALESCE(model, ''), "
                        "COALESCE(message, ''), COALESCE(details, '') FROM execution_events WHERE run_id = ? ORDER BY "
                        "sequence",
                        {run_id_}))
      out.push_back({std::stoll(r[0]), r[1], r[2], r[3], r[4], r[5], r[6]});
    return out;
  }
  std::vector<std::string> event_types() {
    std::vector<std::string> out;
    // Joins type and status, giving for example "tool_started:running".
    for (const auto& e : events()) out.push_back(e.type + ":" + e.status);
    return out;
  }
  //! The user message of each model turn.
  std::vector<std::string> prompts() {
    std::vector<std::string> out;
    // Takes the last message of each request, so prompts()[1] is the second turn's, where the
    // first tool call's result appears.
    for (const auto& body : server_.chat_requests())
      out.push_back(body["messages"].back()["content"].get<std::string>());
    return out;
  }

  FakeModelServer server_;
  std::optional<EngineHandle> engine_;
  int64_t run_id_ = 0;
  int64_t sequence_ = 1;
  // Copied into the step by run(), so a test that changes it must do so first.
  std::chrono::milliseconds model_timeout_{30000};
  ScriptedTools tools_;
};

}  // namespace kelvarin::testing
