/*
 * Runs an HTTP server on the loopback address that answers as a model server would, or as a
 * scripted rule tells it to. A request under /api/ is recorded first, then takes the first
 * matching rule, then goes through that rule's hold, delay or drop before a reply is chosen. The
 * /_fake/ endpoints and the public methods reach the same state from other threads, so one mutex
 * guards it and condition variables wake whoever waits for a change. start() has to succeed before
 * url() is of use, and stop() wakes the waiters before it joins the server thread.
 */
#include "fake_model_server/fake_model_server.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>

namespace kelvarin::testing {

struct FakeModelServer::Impl {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<Json> rules;
  std::vector<std::string> models{"qwen2.5:7b-instruct"};
  std::vector<RecordedRequest> requests;
  std::condition_variable released;          // wakes "hold" rules
  std::condition_variable held_more;         // wakes a release that waits for held requests
  mutable std::condition_variable recorded;  // wakes `wait_for_request`
  uint64_t releases = 0;
  int held = 0;  // requests waiting on a "hold" rule now
  bool stopping = false;

  // Finds and consumes the first rule that matches; returns a copy or null.
  Json take_rule(const httplib::Request& req) {
    // Matching and counting down happen under one lock, so two requests at once cannot both take
    // the last use of a rule.
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < rules.size(); ++i) {
      Json& r = rules[i];
      if (r.contains("path") && r["path"].get<std::string>() != req.path) continue;
      if (r.contains("contains") && req.body.find(r["contains"].get<std::string>()) == std::string::npos) continue;
      if (r.contains("model")) {
        // Parsing without exceptions turns a malformed body into a value that is no object, so a
        // rule with "model" is passed over.
        auto body = Json::parse(req.body, nullptr, false);
        if (!body.is_object() || body.value("model", "") != r["model"].get<std::string>()) continue;
      }
      // Copied before the erase below, which would leave `r` dangling.
      Json out = r;
      if (r.contains("times")) {
        // With "times" 2 the first match stores 1, and the second gets 0 and erases the rule. A
        // rule without "times" stays until the rules are cleared.
        int left = r["times"].get<int>() - 1;
        if (left <= 0)
          rules.erase(rules.begin() + static_cast<long>(i));
        else
          r["times"] = left;
      }
      return out;
    }
    return nullptr;
  }

  // The real server's label. A bare "application/json" would also have cpp-httplib compress each
  // answer for a client that accepts brotli, which the real one never does: a megabyte reply
  // would then cost the fake, not the program, seconds.
  static constexpr const char* kJson = "application/json; charset=utf-8";

  void answer(const httplib::Request& req, httplib::Response& res) {
    {
      // This lock must end before take_rule, which takes the same non-recursive mutex. Recording
      // comes before any hold or delay, so a test can see a request that is still waiting for its
      // answer.
      std::lock_guard lock(mutex);
      requests.push_back({req.method, req.path, req.body});
    }
    recorded.notify_all();
    Json rule = take_rule(req);
    if (rule.is_object() && rule.value("hold", false)) {
      // Held until a test posts /_fake/release, so it can look at the waiting side first.
      std::unique_lock lock(mutex);
      // Each request waits for the count to move past the value it saw. If it saw 3, the release
      // that makes it 4 frees it, while a request arriving later sees 4 and waits for the next
      // release.
      const uint64_t seen = releases;
      ++held;
      held_more.notify_all();
      released.wait(lock, [&] { return releases != seen || stopping; });
      --held;
    }
    // The mutex is not held during the sleep, so other requests are still answered.
    if (rule.is_object() && rule.contains("delay_ms")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(rule["delay_ms"].get<int>()));
    }
    if (rule.is_object() && rule.value("drop", false)) {
      // Promise a body, then end the connection without it.
      res.set_content_provider(1024, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    // Set before the body is chosen, so a rule with only a status still gets the usual reply for
    // its path.
    res.status = rule.is_object() ? rule.value("status", 200) : 200;
    if (rule.is_object() && rule.contains("body")) {
      res.set_content(rule["body"].get<std::string>(), kJson);
      return;
    }
    if (req.path == "/api/tags") {
      Json list = Json::array();
      std::lock_guard lock(mutex);
      for (const auto& m : models) list.push_back(Json{{"name", m}, {"model", m}, {"size", 1}});
      res.set_content(Json{{"models", list}}.dump(), kJson);
      return;
    }
    if (req.path == "/api/chat" || req.path == "/api/generate") {
      auto body = Json::parse(req.body, nullptr, false);
      std::string model = body.is_object() ? body.value("model", "") : "";
      std::string content = rule.is_object() ? rule.value("content", "fake reply") : "fake reply";
      Json reply = {{"model", model},
                    {"created_at", "2026-01-01T00:00:00Z"},
                    {"message", {{"role", "assistant"}, {"content", content}}},
                    {"done_reason", "stop"},
                    {"done", true}};
      // /api/generate carries its text in "response", not in a chat message.
      if (req.path == "/api/generate") reply = {{"model", model}, {"response", content}, {"done", true}};
      res.set_content(reply.dump(), kJson);
      return;
    }
    // Replaces even a status taken from a rule: for a path not handled above, a rule needs a
    // "body" to decide the answer.
    res.status = 404;
    res.set_content("404 page not found", "text/plain");
  }
};

FakeModelServer::FakeModelServer() : impl_(std::make_unique<Impl>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->answer(req, res); };
  impl_->server.Get("/api/.*", handler);
  impl_->server.Post("/api/.*", handler);
  impl_->server.Post("/_fake/rules", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = Json::parse(req.body, nullptr, false);
    if (!body.is_object()) {
      res.status = 400;
      return;
    }
    std::lock_guard lock(impl_->mutex);
    // Happens even when the body has no "rules", so posting {} empties the list and keeps the
    // models.
    impl_->rules.clear();
    if (body.contains("rules"))
      for (const auto& r : body["rules"]) impl_->rules.push_back(r);
    if (body.contains("models")) impl_->models = body["models"].get<std::vector<std::string>>();
    res.set_content("{}", "application/json");
  });
  impl_->server.Post("/_fake/rules/append", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = Json::parse(req.body, nullptr, false);
    std::lock_guard lock(impl_->mutex);
    if (body.is_object()) impl_->rules.push_back(body);
    res.set_content("{}", "application/json");
  });
  // Waits until `held` requests (1 unless told) wait on a "hold" rule, then lets every waiting one
  // go. A release that came before its request would leave that request held until the program
  // gives up on it; when none comes within `wait_ms`, the answer is 408 and nothing is released.
  impl_->server.Post("/_fake/release", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = Json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
    const int want = body.is_object() ? body.value("held", 1) : 1;
    const int wait_ms = body.is_object() ? body.value("wait_ms", 60000) : 60000;
    std::unique_lock lock(impl_->mutex);
    // Waiting gives up the mutex, which lets answer() raise `held`. A stop also counts as ready,
    // so this handler cannot hold up the shutdown.
    const bool ready = impl_->held_more.wait_for(lock, std::chrono::milliseconds(wait_ms),
                                                 [&] { return impl_->held >= want || impl_->stopping; });
    if (!ready) {
      res.status = 408;
      res.set_content(Json{{"error", "no request is held"}, {"held", impl_->held}}.dump(), "application/json");
      return;
    }
    // Read before the mutex is let go, since the woken requests lower `held` once they get it. The
    // number can exceed `want`: with 3 held and 2 wanted, all 3 go.
    const int released = impl_->held;
    ++impl_->releases;
    impl_->released.notify_all();
    res.set_content(Json{{"released", released}}.dump(), "application/json");
  });
  // The model list stays as it was, and a request already held goes on waiting.
  impl_->server.Post("/_fake/reset", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.clear();
    impl_->requests.clear();
    res.set_content("{}", "application/json");
  });
  impl_->server.Get("/_fake/requests", [this](const httplib::Request&, httplib::Response& res) {
    Json out = Json::array();
    // requests() locks the mutex itself, so this handler must not hold it here.
    for (const auto& r : requests()) out.push_back(Json{{"method", r.method}, {"path", r.path}, {"body", r.body}});
    res.set_content(out.dump(), "application/json");
  });
}

FakeModelServer::~FakeModelServer() { stop(); }

bool FakeModelServer::start(int port) {
  if (port == 0) {
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
  } else {
    port_ = impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) return false;
  // Binding was done on the calling thread, so a failure is returned to the caller and port_ is
  // known before serving begins.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void FakeModelServer::stop() {
  {
    // Setting the flag under the mutex keeps a waiter from missing it between its check and its
    // sleep. Held handlers must be let go first, because the server thread ends only after its
    // handlers have returned. A second call finds nothing to join, so the destructor may follow an
    // explicit stop.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->released.notify_all();
    impl_->held_more.notify_all();
  }
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void FakeModelServer::wait() {
  if (impl_->thread.joinable()) impl_->thread.join();
}

void FakeModelServer::set_models(std::vector<std::string> models) {
  std::lock_guard lock(impl_->mutex);
  impl_->models = std::move(models);
}

void FakeModelServer::add_rule(Json rule) {
  std::lock_guard lock(impl_->mutex);
  impl_->rules.push_back(std::move(rule));
}

void FakeModelServer::clear_rules() {
  std::lock_guard lock(impl_->mutex);
  impl_->rules.clear();
}

// Unlike the endpoint, this does not wait for a held request: one that arrives afterwards is held
// until the next release.
void FakeModelServer::release() {
  std::lock_guard lock(impl_->mutex);
  ++impl_->releases;
  impl_->released.notify_all();
}

bool FakeModelServer::wait_for_request(std::string_view path, std::chrono::milliseconds within) const {
  std::unique_lock lock(impl_->mutex);
  // The condition is checked before the first sleep, which is why an earlier request counts. The
  // path must match exactly.
  return impl_->recorded.wait_for(lock, within, [&] {
    for (const auto& r : impl_->requests)
      if (r.path == path) return true;
    return false;
  });
}

std::vector<RecordedRequest> FakeModelServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<Json> FakeModelServer::chat_requests() const {
  std::vector<Json> out;
  // A body that is not JSON still adds an entry, a discarded value, so positions follow the order
  // of the chat requests.
  for (const auto& r : requests())
    if (r.path == "/api/chat") out.push_back(Json::parse(r.body, nullptr, false));
  return out;
}

}  // namespace kelvarin::testing
