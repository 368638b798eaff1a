#pragma once
// The built program started as a user would start it, in a test's folder and on the fake model
// server: its output read line by line while it runs, and its --serve face called through the
// address it prints.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"

namespace kelvarin::testing {

//! Starts `program` with `args` in `dir` (OLLAMA_HOST and XDG_RUNTIME_DIR set for the test); its
//! standard output and its log (standard error) come back through `*out_fd`. -1 when it cannot
//! start.
pid_t spawn_program(const std::string& program, const std::filesystem::path& dir, const std::string& model_url,
                    const std::vector<std::string>& args, int* out_fd);

//! Reads lines from `fd` until, for each prefix, a line has started with it; false at the end of
//! the output. Everything read is added to `seen`.
bool read_until(int fd, std::vector<std::string> prefixes, std::string& seen);
bool read_until(int fd, const std::string& prefix, std::string& seen);

//! API calls to a program started with --serve, signed in through its entry address once.
struct ServedProgram {
  std::string origin;  //!< "http://k….localhost:port"
  std::string token;
  int port = 0;
  std::string cookie;  //!< name=value, as the first use of the entry address set it

  //! Read from the program's output: the "🔑 Open" line with the entry address.
  static std::optional<ServedProgram> from_output(const std::string& seen);
  //! Starts `program --serve` (as spawn_program does) and reads its output until it serves, its
  //! address and its database's readiness seen, in either order, then signs in; nullopt (with what
  //! was read in `seen`) when it ends first or the sign-in fails. The process and its output in `*pid` and `*out_fd`.
  static std::optional<ServedProgram> start(const std::string& program, const std::filesystem::path& dir,
                                            const std::string& model_url, pid_t* pid, int* out_fd, std::string& seen);
  //! The answer's JSON, or {"transport_error": ...}.
  Json call(const std::string& op, const Json& args) const;
  //! Sends `text` as the first message of a new conversation; the answer names the job.
  Json send_chat(const std::string& text, bool generate_title) const;
  //! Asks for the job's status until it has ended (or `limit` passes); its last status.
  Json await_job(const std::string& job_id, std::chrono::milliseconds limit) const;
};

}  // namespace kelvarin::testing
