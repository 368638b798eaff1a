#include "shell/cli_shell.h"

#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "backend/agents.h"
#include "backend/conversations.h"
#include "backend/models.h"
#include "engine/engine_handle.h"
#include "engine/system/process_request.h"
#include "engine/utils/tool_runtime.h"
#include "shell/smoke_test.h"
#include "state/startup.h"
#include "support/console.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr const char* kConsoleTitle = "CLI Conversation";

std::string pad(const std::string& s, size_t width) {
  const size_t n = text::char_count(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}

int64_t console_conversation(const DbHandle& db) {
  if (auto all = list_conversations(db)) {
    for (const auto& c : *all)
      if (c.title == kConsoleTitle) return c.id;
  }
  auto created = create_conversation(db, kConsoleTitle);
  return created ? *created : 0;
}

void print_system_info(const DbHandle& db) {
  std::vector<AgentInfo> agents;
  if (auto a = list_agents(db)) agents = std::move(*a);
  const std::vector<Tool> tools = load_tools(db);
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
  console::write(out.str());
}

Result<void> run_cli_query(const EngineHandle& engine, int64_t conversation, const std::vector<std::string>& args) {
  const std::string query = text::join(std::vector<std::string>(args.begin() + 1, args.end()), " ");
  console::line("🚀 CLI Query: " + query);
  const std::string answer = process_request(engine, conversation, query).reply;
  if (!console::line("\n✅ FINAL RESULT:\n" + answer)) return fail("failed to write to standard output");
  return {};
}

Result<void> interactive_cli_loop(const EngineHandle& engine, int64_t conversation) {
  console::write(
      "Welcome to the Autonomous Nuv Agent (Planner-Executor Mode)!\n"
      "Features: Grounded Execution | Anti-Hallucination | RAG Memory | Code/HTTP Tools\n"
      "Type 'exit' or 'quit' to leave.\n\n");
  for (;;) {
    if (!console::write("> ")) return fail("failed to flush standard output");
    std::string line;
    if (!std::getline(std::cin, line)) {
      // End of input ends the session like "exit"; a read error is the shell's error.
      if (std::cin.eof()) return {};
      return fail("failed to read standard input");
    }
    const std::string input = text::trim(line);
    if (input.empty()) continue;
    if (input == "exit" || input == "quit") return {};
    (void)save_message(engine.db, conversation, "user", input, false);
    const std::string answer = process_request(engine, conversation, input).reply;
    (void)save_message(engine.db, conversation, "assistant", answer, false);
    console::line("\n🤖 Assistant: " + answer);
  }
}

}  // namespace

Result<void> run_cli_shell(const std::vector<std::string>& args) {
  // A one-shot command is one request long: a model list asked at start-up (to seed a missing
  // model setting) serves its request too. The interactive shell asks for each request, as the
  // window does.
  std::optional<ModelListScope> one_model_list;
  if (args.size() >= 2) one_model_list.emplace();
  auto db = init_db();
  if (!db) return fail(db.error());
  EngineHandle engine{llm::ModelClient(), *db};
  const int64_t conversation = console_conversation(engine.db);

  if (args.size() < 2) return interactive_cli_loop(engine, conversation);
  const std::string command = text::to_lower(args[1]);
  if (command == "info" || command == "--info") {
    print_system_info(engine.db);
    return {};
  }
  if (command == "smoke" || command == "--smoke") return run_smoke_test(engine);
  return run_cli_query(engine, conversation, args);
}

}  // namespace kelvarin
