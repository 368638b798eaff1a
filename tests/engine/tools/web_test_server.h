#pragma once
// A real HTTP server on loopback for the web tool tests: saved pages with chosen charsets,
// statuses, redirect chains, an echo of what the client sent, large and slow answers.
#include <httplib.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "support/json.h"

namespace kelvarin::webtest {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The shared real test material: KELVARIN_TESTDATA, else shared/ beside the source tree (as CI
// lays it out), else the workplace's copy.
inline std::string real_testdata_dir() {
  if (const char* env = std::getenv("KELVARIN_TESTDATA"); env && *env) return env;
  const std::filesystem::path beside =
      std::filesystem::path(KELVARIN_SOURCE_DIR).parent_path() / "shared" / "testdata" / "real";
  if (std::filesystem::is_directory(beside)) return beside.string();
  return "/work/shared/testdata/real";
}

inline std::string real_page(const std::string& name) { return read_file(real_testdata_dir() + "/" + name); }

class WebTestServer {
 public:
  WebTestServer() {
    // /page/<folder>/<file>?ct=<content type>: a saved page, byte for byte.
    server_.Get(R"(/page/(\w+)/([\w.\-]+))", [](const httplib::Request& req, httplib::Response& res) {
      std::string body = real_page(std::string(req.matches[1]) + "/" + std::string(req.matches[2]));
      if (body.empty()) {
        res.status = 404;
        return;
      }
      res.body = std::move(body);
      if (req.has_param("ct")) res.set_header("Content-Type", req.get_param_value("ct"));
    });
    // /status/<code>: that status with a small page.
    server_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("<html><head><title>Status page</title></head><body><p>code " + std::string(req.matches[1]) +
                          "</p></body></html>",
                      "text/html; charset=utf-8");
    });
    // /redirect/<n>: n redirects, then the final page.
    server_.Get(R"(/redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      if (n == 0) {
        res.set_content("<title>Final</title><p>arrived</p>", "text/html");
        return;
      }
      res.status = 302;
      res.set_header("Location", "/redirect/" + std::to_string(n - 1));
    });
    // /goto?url=...: a redirect to any address.
    server_.Get("/goto", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", req.get_param_value("url"));
    });
    // /html?body=...&ct=...: a page given by the test.
    server_.Get("/html", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.body = pages_[req.get_param_value("name")];
      if (req.has_param("ct")) res.set_header("Content-Type", req.get_param_value("ct"));
    });
    // /large/<mb>: a page of about that many megabytes, with a title and an image.
    server_.Get(R"(/large/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const size_t bytes = std::stoul(req.matches[1]) * 1024 * 1024;
      std::string page = "<html><head><title>Large page</title></head><body><img src=\"https://img.example/big.png\">";
      for (size_t i = 0; page.size() < bytes; ++i)
        page += "<p class=\"row\">row " + std::to_string(i) + " &amp; more</p>\n";
      page += "<p>the end</p></body></html>";
      // A type the server does not compress: squeezing 16 MB would take longer than the fetch.
      res.set_content(page, "application/octet-stream; charset=utf-8");
    });
    // /echo: what the client sent, as JSON, for any method.
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      Json headers = Json::object();
      for (const auto& [k, v] : req.headers) headers[k] = v;
      Json seen = {{"method", req.method}, {"path", req.path}, {"body", req.body}, {"headers", headers}};
      Json params = Json::object();
      for (const auto& [k, v] : req.params) params[k] = v;
      seen["params"] = params;
      {
        std::lock_guard lock(mutex_);
        last_target_ = req.target;
        ++requests_;
      }
      res.set_content(seen.dump(), "application/json");
    };
    server_.Get("/echo", echo);
    server_.Post("/echo", echo);
    server_.Put("/echo", echo);
    server_.Delete("/echo", echo);
    server_.Patch("/echo", echo);
    server_.Options("/echo", echo);
    // /ddg/<file>: a saved search result page, whatever the query; the target is recorded.
    server_.Get(R"(/ddg/([\w.\-]+))", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        last_target_ = req.target;
        ++requests_;
      }
      res.set_content(real_page("ddg/" + std::string(req.matches[1])), "text/html; charset=UTF-8");
    });
    // /slow: the head at once, the body only when the test ends.
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink& sink) {
        std::unique_lock lock(mutex_);
        released_cv_.wait(lock, [this] { return released_; });
        sink.done();
        return true;
      });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only works on a running server; the socket already accepts, so this is brief.
    while (!server_.is_running()) std::this_thread::yield();
  }

  ~WebTestServer() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void add_page(const std::string& name, std::string body) {
    std::lock_guard lock(mutex_);
    pages_[name] = std::move(body);
  }
  std::string last_target() {
    std::lock_guard lock(mutex_);
    return last_target_;
  }
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  httplib::Server& server() { return server_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::map<std::string, std::string> pages_;
  std::string last_target_;
  int requests_ = 0;
};

}  // namespace kelvarin::webtest
