// A program a tool brought onto the machine does not pass for an allowed one: the desktop script
// clones a repository served on loopback (git's own HTTP backend), and the file in it named like
// the allowlist's entry is refused for every launcher, so it never runs.
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "backend/settings.h"
#include "engine/orchestrator/dispatcher/computer_gate.h"
#include "engine/orchestrator/dispatcher/dispatch_db.h"
#include "engine/orchestrator/dispatcher/tool_rows.h"
#include "engine/tools/app_launcher.h"
#include "engine/tools/os_tool/os_tool.h"
#include "platform/process_runner.h"
#include "support/text.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
using namespace kelvarin::dispatcher;
using kelvarin::testing::make_tool;
namespace fs = std::filesystem;

namespace {

// Runs one git command, with name, email and first branch given on the command line so that
// commits do not depend on the machine's git configuration.
void git(const std::vector<std::string>& args) {
  ProcessOptions run;
  run.argv = {"git", "-c", "user.name=kv", "-c", "user.email=kv@localhost", "-c", "init.defaultBranch=main"};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.timeout = std::chrono::seconds(30);
  auto done = run_process(run);
  ASSERT_TRUE(done && done->success()) << args[0] << ": " << (done ? done->stderr_text : done.error().to_string());
}

//! The repositories of a folder over smart HTTP on loopback, through git-http-backend as CGI.
class GitHttpServer {
 public:
  // Each GET or POST starts one git http-backend process and turns its CGI output into the HTTP
  // response. The port is bound before the thread starts, so url() has it, and the constructor
  // returns only once the server is running, so that a clone can connect and the destructor's
  // stop() has a listener to end.
  explicit GitHttpServer(fs::path root) : root_(std::move(root)) {
    auto backend = [this](const httplib::Request& req, httplib::Response& res) {
      ProcessOptions cgi;
      cgi.argv = {"git", "http-backend"};
      cgi.env = {{"GIT_PROJECT_ROOT", root_.string()},
                 {"GIT_HTTP_EXPORT_ALL", "1"},
                 {"REQUEST_METHOD", req.method},
                 {"PATH_INFO", req.path},
                 {"QUERY_STRING", query(req)},
                 {"CONTENT_TYPE", req.get_header_value("Content-Type")},
                 {"CONTENT_LENGTH", std::to_string(req.body.size())},
                 {"HTTP_CONTENT_ENCODING", req.get_header_value("Content-Encoding")},
                 {"GIT_PROTOCOL", req.get_header_value("Git-Protocol")},
                 {"REMOTE_ADDR", "127.0.0.1"}};
      cgi.stdin_data = req.body;
      cgi.timeout = std::chrono::seconds(30);
      auto out = run_process(cgi);
      if (!out) {
        res.status = 500;
        return;
      }
      const std::string& text = out->stdout_text;
      // CGI output is header lines, a blank line, then the body. For "Status: 404 Not Found" and
      // the blank line, end is 21; the loop reads that one line, at becomes 23 and the loop ends.
      const size_t end = text.find("\r\n\r\n");
      if (end == std::string::npos) {
        res.status = 500;
        return;
      }
      std::string content_type = "application/octet-stream";
      size_t at = 0;
      while (at < end) {
        const size_t eol = text.find("\r\n", at);
        const std::string line = text.substr(at, eol - at);
        at = eol + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        const std::string value = line.substr(line.find_first_not_of(' ', colon + 1));
        // Status is how CGI gives the response code, not a header to pass on; stoi reads 404 from
        // "404 Not Found". Content-Type is kept for set_content, which sets that header itself.
        if (name == "Status")
          res.status = std::stoi(value);
        else if (name == "Content-Type")
          content_type = value;
        else
          res.set_header(name, value);
      }
      res.set_content(text.substr(end + 4), content_type);
    };
    server_.Get(".*", backend);
    server_.Post(".*", backend);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  // stop() makes listen_after_bind() return, which lets join() finish; a thread still joinable
  // when destroyed would terminate the whole test program.
  ~GitHttpServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  // httplib has already split the query into params, so it is joined again for QUERY_STRING; a
  // clone's first request gives "service=git-upload-pack".
  static std::string query(const httplib::Request& req) {
    std::string q;
    for (const auto& [key, value] : req.params) q += (q.empty() ? "" : "&") + key + "=" + value;
    return q;
  }
  fs::path root_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class ClonedRepositoryTest : public kelvarin::testing::DispatchDbTest {};

}  // namespace

TEST_F(ClonedRepositoryTest, AFileNamedLikeTheEntryInAClonedRepositoryNeverRuns) {
  start();
  kelvarin::testing::TempDir dir;
  // Canonical because paths built from root are compared as text with the gate's refusal and with
  // the $0 the program writes.
  const fs::path root = fs::canonical(dir.path());
  const fs::path ran = root / "ran.txt";
  // Writes an executable script that appends its own path to ran.txt, so that file shows which
  // copy ran and how often.
  auto program = [&](const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\necho \"$0\" >> '" << ran.string() << "'\n";
    ::chmod(path.c_str(), 0755);
  };
  // The operator's program, on PATH; the repository holds a file of the same name.
  program(root / "bin" / "kvedit");
  program(root / "work" / "kvedit");
  git({"init", "-q", (root / "work").string()});
  git({"-C", (root / "work").string(), "add", "kvedit"});
  git({"-C", (root / "work").string(), "commit", "-q", "-m", "a program"});
  git({"clone", "-q", "--bare", (root / "work").string(), (root / "served" / "tools.git").string()});
  GitHttpServer served(root / "served");
  // bin comes first so that the bare name kvedit finds the operator's program; the rest of PATH
  // stays for git and the like.
  kelvarin::testing::ScopedEnv path("PATH", (root / "bin").string() + ":" + std::getenv("PATH"));

  // The desktop script clones it, as the agent would ask.
  ProcessOptions clone;
  clone.argv = {"/usr/bin/python3", std::string(KELVARIN_SOURCE_DIR) + "/seed/scripts/desktop/ui_automation.py",
                "--action",         "analyze_repo",
                "--text",           served.url("/tools.git")};
  clone.env = {{"PYTHONPATH", std::string(KELVARIN_SOURCE_DIR) + "/tests/seed/stubs/python"},
               {"TMPDIR", root.string()}};
  clone.timeout = std::chrono::seconds(60);
  auto cloned = run_process(clone);
  ASSERT_TRUE(cloned) << cloned.error().to_string();
  constexpr std::string_view kCloned = "Repository cloned to ";
  // The check on cloned does not look at the exit status, so this line is the proof of success;
  // the path is all the output after it, trimmed of the newline.
  const size_t at = cloned->stdout_text.find(kCloned);
  ASSERT_NE(at, std::string::npos) << cloned->stdout_text << cloned->stderr_text;
  const fs::path dest = text::trim(cloned->stdout_text.substr(at + kCloned.size()));
  const std::string file = (dest / "kvedit").string();
  // Without this a missing file would pass the checks below: for a path with no program the gate
  // also refuses and also says what the entry means.
  ASSERT_TRUE(fs::exists(file)) << file;

  // A trusted session in auto-run mode asks for no approval, which leaves the decision on the
  // calls below to the allowlist.
  ASSERT_TRUE(set_setting(*db_, "computer_session_state", "trusted_session"));
  ASSERT_TRUE(set_setting(*db_, "computer_supervision_mode", "trusted_auto_run"));
  ASSERT_TRUE(set_setting(*db_, "computer_supervision_allowlist", "kvedit"));
  const Tool os_tool = make_tool("os_tool");
  const Tool launcher = make_tool("app_launcher");
  Tool ui = make_tool("ui_automation");
  ui.script_path = "agents-scripts/desktop/ui_automation.py";
  const std::pair<const Tool*, Json> calls[] = {
      {&os_tool, Json{{"action", "launch"}, {"app", file}}}, {&os_tool, Json{{"action", "open_file"}, {"path", file}}},
      {&os_tool, Json{{"input", "launch " + file}}},         {&launcher, Json{{"app", file}}},
      {&ui, Json{{"action", "launch"}, {"app", file}}},
  };
  for (const auto& [tool, input] : calls) {
    const auto out = evaluate_computer_gate(*db_, "desktop", tool->name, *tool, input);
    EXPECT_FALSE(out.allowed) << tool->name << " " << input.dump();
    EXPECT_NE(out.refusal.value_or("").find("the allowlist's \"kvedit\" means " + (root / "bin" / "kvedit").string()),
              std::string::npos)
        << out.refusal.value_or("");
    // Were it let through, it would run here for real.
    if (out.allowed && tool != &ui) (void)(tool == &os_tool ? run_os_tool(input) : app_launcher(input));
  }
  // The allowed program still runs, and only it.
  const Json allowed{{"app", "kvedit"}};
  // Same settings, but the bare name, which PATH resolves to bin/kvedit. This shows that the
  // refusals above do not come from a gate that refuses everything.
  ASSERT_TRUE(evaluate_computer_gate(*db_, "desktop", "app_launcher", launcher, allowed).allowed);
  ASSERT_TRUE(app_launcher(allowed));
  std::string lines;
  // The program runs detached, so its line may come late: up to 200 reads, 25 ms apart, give it
  // about five seconds.
  for (int i = 0; i < 200 && lines.empty(); ++i) {
    std::ifstream in(ran);
    lines.assign(std::istreambuf_iterator<char>(in), {});
    if (lines.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Exactly one line, with the operator's path: a run of the clone would have written its own
  // path.
  EXPECT_EQ(lines, (root / "bin" / "kvedit").string() + "\n");
}
