#pragma once
// A fake of the local model server on a loopback port, scripted by rules: match on the request,
// answer with a text, a delay, a status or a dropped connection; every request is recorded.
//
// Rule JSON (all keys optional):
//   {"path": "/api/chat", "contains": "substring of the body", "model": "name",
//    "content": "assistant text", "status": 200, "body": "raw body instead of a chat reply",
//    "delay_ms": 0, "drop": false, "times": 1, "hold": false}
// A "hold" rule keeps its request waiting until POST /_fake/release, which first waits until a
// request is held ({"held": n} for n of them, {"wait_ms": ms} to wait longer or less than 60 s;
// 408 when they do not come).
// Rules are tried in order; the first match answers; a rule with "times" is used that often.
// Without a matching rule: /api/tags lists `models`, /api/chat answers "fake reply".
// Control endpoints: POST /_fake/rules (replace rules; {"rules": [...], "models": [...]}),
// POST /_fake/rules/append, POST /_fake/release, GET /_fake/requests, POST /_fake/reset.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/json.h"

namespace kelvarin::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string body;
};

class FakeModelServer {
 public:
  FakeModelServer();
  ~FakeModelServer();
  //! Binds 127.0.0.1 on `port` (0: any free port) and serves on a thread.
  bool start(int port = 0);
  void stop();
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void set_models(std::vector<std::string> models);
  void add_rule(Json rule);
  void clear_rules();
  std::vector<RecordedRequest> requests() const;
  //! Lets every request that a "hold" rule keeps waiting go on (as POST /_fake/release does).
  void release();
  //! Recorded /api/chat bodies parsed as JSON.
  std::vector<Json> chat_requests() const;
  //! Waits until a request to `path` has come in (also one before the call); false after `within`.
  bool wait_for_request(std::string_view path, std::chrono::milliseconds within) const;
  //! Blocks the calling thread until `serve_forever` ends (for the stand-alone program).
  void wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace kelvarin::testing
