/*
 * Runs a program in a child process and talks to it over HTTP. spawn_program puts both output
 * streams on one pipe, read_until follows that pipe, and start combines them: it waits for the
 * ready lines, has from_output take the address apart, and trades the token for a cookie. Later
 * requests go through call, which needs the port, origin and cookie that start filled in. The
 * process and the pipe's read end stay with the caller, also when start gives nullopt.
 */
#include "support_lib/built_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/http_client.h"

namespace kelvarin::testing {

pid_t spawn_program(const std::string& program, const std::filesystem::path& dir, const std::string& model_url,
                    const std::vector<std::string>& args, int* out_fd) {
  int pipe_fds[2];
  // O_CLOEXEC closes the pipe's own descriptors at exec, while the copies dup2 makes on 1 and 2
  // stay open in the program.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    // The folder changes before execv, so a relative program path is looked up from dir. _exit
    // skips the exit handlers and stdio buffers copied from the parent.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::setenv("OLLAMA_HOST", model_url.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "xdg").c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  *out_fd = pipe_fds[0];
  // The parent has closed its write end by now; held open, it would keep a reader from ever seeing
  // the end of the output.
  return pid;
}

bool read_until(int fd, std::vector<std::string> prefixes, std::string& seen) {
  // The stream owns a duplicate, so fclose leaves the caller's fd open.
  FILE* in = ::fdopen(::dup(fd), "r");
  char* line = nullptr;
  size_t size = 0;
  // The prefixes are tested before getline, so no further line is waited for once the last one is
  // found.
  while (!prefixes.empty() && ::getline(&line, &size, in) > 0) {
    seen += line;
    std::erase_if(prefixes, [&](const std::string& p) { return std::string(line).rfind(p, 0) == 0; });
  }
  std::free(line);
  std::fclose(in);
  return prefixes.empty();
}

bool read_until(int fd, const std::string& prefix, std::string& seen) {
  return read_until(fd, std::vector<std::string>{prefix}, seen);
}

std::optional<ServedProgram> ServedProgram::from_output(const std::string& seen) {
  const std::string tag = "🔑 Open ";
  const size_t at = seen.find(tag);
  if (at == std::string::npos) return std::nullopt;
  const std::string url = seen.substr(at + tag.size(), seen.find('\n', at) - at - tag.size());
  const size_t auth = url.find("/auth?token=");
  if (auth == std::string::npos) return std::nullopt;
  ServedProgram p;
  p.origin = url.substr(0, auth);
  p.token = url.substr(auth + 12);
  p.port = std::stoi(p.origin.substr(p.origin.rfind(':') + 1));
  return p;
}

std::optional<ServedProgram> ServedProgram::start(const std::string& program, const std::filesystem::path& dir,
                                                  const std::string& model_url, pid_t* pid, int* out_fd,
                                                  std::string& seen) {
  *pid = spawn_program(program, dir, model_url, {"--serve"}, out_fd);
  if (*pid <= 0) return std::nullopt;
  const std::vector<std::string> serving = {"🔑 Open ", "✅ Database resource initialization successful!"};
  if (!read_until(*out_fd, serving, seen)) return std::nullopt;
  auto served = from_output(seen);
  if (!served) return std::nullopt;
  HttpRequest req;
  req.url = "http://127.0.0.1:" + std::to_string(served->port) + "/auth?token=" + served->token;
  req.headers = {{"Host", served->origin.substr(7)}};
  req.timeout = std::chrono::seconds(30);
  auto r = http_send(req);
  const auto set = r ? r->header("set-cookie") : std::nullopt;
  if (!set) {
    seen += "sign-in through the entry address failed\n";
    return std::nullopt;
  }
  served->cookie = set->substr(0, set->find(';'));
  return served;
}

Json ServedProgram::send_chat(const std::string& text, bool generate_title) const {
  return call("send_chat_message", Json{{"conversation_id", nullptr},
                                        {"text", text},
                                        {"generate_title", generate_title},
                                        {"artifact_ids", Json::array()},
                                        {"work_item_id", nullptr},
                                        {"attachments", Json::array()}});
}

Json ServedProgram::call(const std::string& op, const Json& args) const {
  HttpRequest req;
  req.method = "POST";
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/api/" + op;
  req.headers = {
      {"Host", origin.substr(7)}, {"Origin", origin}, {"Content-Type", "application/json"}, {"Cookie", cookie}};
  req.body = args.dump();
  req.timeout = std::chrono::seconds(30);
  auto r = http_send(req);
  if (!r) return Json{{"transport_error", r.error().to_string()}};
  // With exceptions off, a body that is not JSON comes back as a discarded value instead of
  // throwing.
  return Json::parse(r->body, nullptr, false);
}

Json ServedProgram::await_job(const std::string& job_id, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    Json status = call("get_job_status", Json{{"job_id", job_id}});
    const std::string state = status.value("state", "");
    // A transport error carries no state, reads as "" and so ends the wait at once. The job is
    // asked about before the clock is checked, so even a zero limit gets one status.
    if ((state != "queued" && state != "running") || std::chrono::steady_clock::now() >= deadline) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace kelvarin::testing
