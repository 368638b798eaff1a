#include "shell/cli_shell.h"

#include <map>
#include <optional>
#include <sstream>

#include "backend/agents.h"
#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/models.h"
#include "engine/engine_handle.h"
#include "engine/system/process_request.h"
#include "engine/utils/tool_runtime.h"
#include "shell/smoke_test.h"
#include "shell/stop_signals.h"
#include "state/startup.h"
#include "support/console.h"
#include "support/log.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr const char* kConsoleTitle = "CLI Conversation";

std::string pad(const std::string& s, size_t width) {
  const size_t n = text::char_count(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}

// The most recently updated conversation with the console's title, created when missing. A failed
// lookup stops the command: taking it for "none" would make a second console conversation. One
// indexed lookup: the cost does not grow with the history.
Result<int64_t> console_conversation(const DbHandle& db) {
  auto found = latest_conversation_titled(db, kConsoleTitle);
  if (!found) return fail(std::move(found.error()).with_context("failed to find the console conversation"));
  if (*found) return **found;
  auto created = create_conversation(db, kConsoleTitle);
  if (!created) return fail(std::move(created.error()).with_context("failed to create the console conversation"));
  return *created;
}

Result<void> print_system_info(const DbHandle& db) {
  auto agents_read = list_agents(db);
  if (!agents_read) return fail(std::move(agents_read.error()).with_context("failed to read the agents"));
  const std::vector<AgentInfo>& agents = *agents_read;
  auto tools_read = load_tools(db);
  if (!tools_read) return fail(std::move(tools_read.error()));
  const std::vector<Tool>& tools = *tools_read;
  std::map<std::string, std::vector<std::string>> used_by;
  for (const auto& a : agents)
    for (const auto& t : a.tools) used_by[t].push_back(a.name);
  auto runtime = runtime_directory_path();

  std::ostringstream out;
  out << "\n🚀 NUV AGENT SYSTEM CONFIGURATION\n"
      << std::string(33, '=') << "\n"
      << "Total Agents: " << agents.size() << "\n"
      << "Total Tools:  " << tools.size() << "\n"
      << "Runtime Dir:  " << (runtime ? runtime->string() : std::string("(unavailable)")) << "\n"
      << "Runtime:      native core tools\n"
      << "\n🤖 AVAILABLE AGENTS\n"
      << std::string(20, '-') << "\n";
  for (const auto& a : agents) {
    out << "● " << pad(a.name, 20) << " | " << a.description << "\n";
    if (!a.tools.empty()) out << "  └── Equipped Tools: " << text::join(a.tools, ", ") << "\n";
    out << "\n";
  }
  out << "🛠️  SYSTEM TOOLS & USAGE\n" << std::string(23, '-') << "\n";
  for (const auto& t : tools) {
    out << "⚙️  " << pad(t.name, 24) << "\n"
        << "   Description: " << t.description << "\n"
        << "   Safety Level: " << t.safety_level << "\n";
    if (auto path = tool_script_path_string(t)) out << "   Runtime Path: " << *path << "\n";
    auto it = used_by.find(t.name);
    if (it == used_by.end())
      out << "   Utilized By: (Infrastructure / Internal)\n";
    else
      out << "   Utilized By: " << text::join(it->second, ", ") << "\n";
    out << "\n";
  }
  if (!console::write(out.str())) return fail("failed to write to standard output");
  return {};
}

// One request, stoppable by SIGINT or SIGTERM: a stopped run says how it ended on standard error,
// and the program ends by the signal.
RunOutcome run_request(const EngineHandle& engine, int64_t conversation, const std::string& text,
                       StopSignals& signals) {
  signals.set_running(true);
  RunOutcome run = process_request(engine, conversation, text, signals.token());
  signals.set_running(false);
  return run;
}

[[noreturn]] void end_stopped_run(const EngineHandle& engine, const RunOutcome& run, const StopSignals& signals) {
  std::optional<ExecutionRun> row;
  if (run.run_id)
    if (auto got = get_execution_run(engine.db, *run.run_id); got && *got) row = std::move(**got);
  if (row)
    log::error("⛔ The run ended \"{}\": {}", row->status, row->error_message.value_or(run.reply));
  else
    log::error("⛔ The run ended: {}", run.reply);
  signals.end_program();
}

Result<void> run_cli_query(const EngineHandle& engine, int64_t conversation, const std::vector<std::string>& args,
                           StopSignals& signals) {
  const std::string query = text::join(std::vector<std::string>(args.begin() + 1, args.end()), " ");
  console::line("🚀 CLI Query: " + query);
  const RunOutcome run = run_request(engine, conversation, query, signals);
  if (signals.received()) end_stopped_run(engine, run, signals);
  if (!console::line("\n✅ FINAL RESULT:\n" + run.reply)) return fail("failed to write to standard output");
  return {};
}

}  // namespace

Result<void> run_cli_shell(const std::vector<std::string>& args) {
  // First of all: the threads started from here on leave both signals to it.
  StopSignals signals;
  // A command is one request long: a model list asked at start-up (to seed a missing model
  // setting) serves its request too.
  ModelListScope one_model_list;
  if (args.size() < 2) return fail("no command given");
  auto db = init_db();
  if (!db) return fail(db.error());
  EngineHandle engine{llm::ModelClient(), *db};
  auto conversation = console_conversation(engine.db);
  if (!conversation) return fail(conversation.error());

  const std::string command = text::to_lower(args[1]);
  if (command == "info" || command == "--info") return print_system_info(engine.db);
  if (command == "smoke" || command == "--smoke") return run_smoke_test(engine);
  return run_cli_query(engine, *conversation, args, signals);
}

}  // namespace kelvarin
