// With the computer session in emergency stop, no request of any domain reaches the desktop: no
// program is started and no screenshot is taken, whether a supervisor's model asks for a launcher,
// the desktop tool or the vision tool, or the grounding check wants to look at the screen. The
// engine runs with its real tools; the desktop helper is wrapped to record every call.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backend/settings.h"
#include "engine/run_fixture.h"
#include "engine/system/process_request.h"

using namespace kelvarin;
using namespace kelvarin::testing;

namespace {

void write_script(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

class EmergencyStop : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    bin_ = dir_ / "bin";
    std::filesystem::create_directories(bin_);
    // A program a launcher could start, and the desktop helper behind a recorder.
    write_script(bin_ / "kelvarin-stop-probe", "echo started > '" + (dir_ / "probe-started").string() + "'\n");
    write_script(bin_ / "desktop-helper", "echo \"$@\" >> '" + (dir_ / "helper-calls").string() + "'\nexec '" +
                                              std::string(KELVARIN_DESKTOP_HELPER_PATH) + "' \"$@\"\n");
    const char* old_path = std::getenv("PATH");
    path_.set(bin_.string() + ":" + (old_path ? old_path : ""));
    helper_.set((bin_ / "desktop-helper").string());
  }
  //! Gives the seeded supervisor of `domain` an agent with the named seeded tool.
  void give_tool(const std::string& domain, const std::string& tool) {
    const int64_t agent = add_agent("stop test " + domain + " " + tool, domain, "Works.");
    EXPECT_EQ(exec("INSERT INTO supervisor_agents (id, supervisor_id, agent_id) SELECT ?, id, ? FROM supervisors WHERE "
                   "domain = ?",
                   {next_id(db()), agent, domain}),
              1)
        << domain;
    EXPECT_EQ(exec("INSERT INTO agent_tools (id, agent_id, tool_id) SELECT ?, ?, id FROM tools WHERE name = ?",
                   {next_id(db()), agent, tool}),
              1)
        << tool;
  }

  std::filesystem::path bin_;
  ScopedEnv path_{"PATH"};
  ScopedEnv helper_{"KELVARIN_DESKTOP_HELPER"};
};

TEST_F(EmergencyStop, NoRequestInAnyDomainStartsAProgramOrTakesAScreenshot) {
  engine();
  ASSERT_TRUE(set_setting(db(), "computer_supervision_mode", "trusted_auto_run"));
  ASSERT_TRUE(set_setting(db(), "computer_session_state", "emergency_stopped"));
  give_tool("quaverly", "os_tool");
  give_tool("chat", "vision_analysis");
  give_tool("chat", "app_launcher");
  give_tool("web", "os_tool");
  give_tool("desktop", "os_tool");
  give_tool("desktop", "vision_analysis");

  const std::string kSupervisorTurn = "To use a tool, respond ONLY with JSON";
  const std::string kDone = R"({"status":"completed","summary":"Done.","evidence":[],"verified":false})";
  struct Case {
    const char* request;
    std::string first_turn;  // the supervisor model's first reply
  };
  const Case cases[] = {
      // a music request in its own domain asks for the launcher, and for the desktop tool
      {"play song Blue in Green", R"({"tool":"app_launcher","input":"kelvarin-stop-probe"})"},
      {"play song Naima", R"({"tool":"os_tool","input":{"action":"launch","app":"kelvarin-stop-probe"}})"},
      // chat asks to look at the screen, or to start a program
      {"explain what is on my screen right now", R"({"tool":"vision_analysis","input":"describe the screen"})"},
      {"explain how to start the probe program", R"({"tool":"app_launcher","input":{"app":"kelvarin-stop-probe"}})"},
      // web asks the desktop tool for a screenshot
      {"click the login button on the website", R"({"tool":"os_tool","input":{"action":"screenshot"}})"},
      // the desktop's own screenshot fast path, without a model turn
      {"take a screenshot of my desktop", kDone},
      // a desktop step reported done: the grounding check must not look at the screen
      {"Tidy up my workspace so it looks neat", kDone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    server_.clear_rules();
    server_.add_rule(Json{
        {"path", "/api/chat"},
        {"contains", "routing control layer"},
        {"content", R"({"route":"single_domain","domain":"desktop","personality_mode":"operator","reason":"r"})"}});
    server_.add_rule(
        Json{{"path", "/api/chat"}, {"contains", kSupervisorTurn}, {"content", c.first_turn}, {"times", 1}});
    server_.add_rule(Json{{"path", "/api/chat"}, {"contains", kSupervisorTurn}, {"content", kDone}});
    const std::string reply = process_request(engine(), add_conversation(), c.request).reply;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "probe-started")) << reply;
    EXPECT_EQ(read_file(dir_ / "helper-calls"), "") << reply;
  }
  // Every request ran, and each asked-for action was refused with the stop's own reason.
  EXPECT_EQ(runs().size(), std::size(cases));
  size_t stopped = 0;
  for (const auto& e : trace())
    if (e.event_type == "tool_blocked" && e.message &&
        e.message->starts_with("Computer supervision is in emergency stop."))
      ++stopped;
  EXPECT_EQ(stopped, std::size(cases) - 1);
}
