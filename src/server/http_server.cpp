#include "server/http_server.h"

#include <httplib.h>

#include <atomic>
#include <thread>

#include "server/access.h"
#include "server/api_routes.h"
#include "server/file_routes.h"
#include "server/static_ui.h"

namespace kelvarin::server {

namespace {

void add_common_headers(httplib::Response& res, bool opener_isolation) {
  res.set_header("Content-Security-Policy", content_security_policy());
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  if (opener_isolation) res.set_header("Cross-Origin-Opener-Policy", "same-origin");
  res.set_header("Cross-Origin-Resource-Policy", "same-origin");
}

void send_failure(httplib::Response& res, ApiErrorType type, std::string message) {
  ApiFailure failure{type, std::move(message)};
  res.status = http_status(type);
  res.set_header("Cache-Control", "no-store");
  res.set_content(to_compact(error_body(failure)), "application/json");
}

}  // namespace

struct HttpServer::Impl {
  ApiContext& ctx;
  std::string token;
  httplib::Server http;
  std::thread listener;
  std::atomic<bool> listen_returned{false};
  int port = 0;
  std::atomic<bool> opener_isolation{true};

  Impl(ApiContext& c, std::string t) : ctx(c), token(std::move(t)) {}

  // One cookie per port: browsers share cookies between the ports of a host.
  std::string cookie_name() const { return std::string(kTokenCookie) + "_" + std::to_string(port); }

  bool has_token(const httplib::Request& req) const {
    auto cookie = cookie_value(req.get_header_value("Cookie"), cookie_name());
    return cookie && token_equal(*cookie, token);
  }

  // Every request passes here first: Host, Origin and token, in that order.
  httplib::Server::HandlerResponse check_access(const httplib::Request& req, httplib::Response& res) {
    add_common_headers(res, opener_isolation);
    if (!host_allowed(req.get_header_value("Host"), port)) {
      send_failure(res, ApiErrorType::kForbidden, "requests must name this server as their host");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!origin_allowed(req.get_header_value("Origin"), port)) {
      send_failure(res, ApiErrorType::kForbidden, "requests from another origin are refused");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path == kAuthPath) return httplib::Server::HandlerResponse::Unhandled;
    if (!has_token(req)) {
      send_failure(res, ApiErrorType::kUnauthorized, "this launch's access token is missing or wrong");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void handle_auth(const httplib::Request& req, httplib::Response& res) {
    if (!token_equal(req.get_param_value("token"), token)) {
      send_failure(res, ApiErrorType::kUnauthorized, "this launch's access token is missing or wrong");
      return;
    }
    res.status = 303;
    res.set_header("Set-Cookie", cookie_name() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    res.set_header("Location", "/");
    res.set_header("Cache-Control", "no-store");
  }

  void handle_api(const httplib::Request& req, httplib::Response& res) {
    const std::string content_type = req.get_header_value("Content-Type");
    // A JSON content type cannot be sent by a plain form of another page without a preflight.
    if (content_type.rfind("application/json", 0) != 0) {
      send_failure(res, ApiErrorType::kUnsupportedMedia, "API calls must send application/json");
      return;
    }
    auto [status, body] = dispatch_api(ctx, req.matches[1].str(), req.body);
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(to_compact(body), "application/json");
  }

  void handle_file(const httplib::Request& req, httplib::Response& res) {
    FileAnswer answer = answer_file(ctx, req.matches[1].str(), req.matches[2].str());
    res.status = answer.status;
    res.set_header("Cache-Control", "no-store");
    if (answer.status != 200) {
      res.set_content(answer.body, answer.content_type);
      return;
    }
    res.headers.erase("Content-Security-Policy");
    res.set_header("Content-Security-Policy", kFileContentSecurityPolicy);
    // Served from one shared copy: a large attachment is not copied again.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    res.set_content_provider(body->size(), answer.content_type,
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(body->data() + offset, std::min(length, body->size() - offset));
                             });
  }

  void handle_static(const httplib::Request& req, httplib::Response& res) {
    const UiAsset* asset = find_ui_asset(req.path);
    if (!asset) {
      send_failure(res, ApiErrorType::kNotFound, "no such file");
      return;
    }
    // Names are stable between builds, so every file revalidates by its content tag.
    res.set_header("Cache-Control", "no-cache");
    res.set_header("ETag", asset->etag);
    if (req.get_header_value("If-None-Match") == asset->etag) {
      res.status = 304;
      return;
    }
    res.set_content(asset->data.data(), asset->data.size(), std::string(asset->content_type));
  }
};

HttpServer::HttpServer(ApiContext& ctx, std::string token) : impl_(std::make_unique<Impl>(ctx, std::move(token))) {}

HttpServer::~HttpServer() { stop(); }

Result<void> HttpServer::start() {
  Impl& s = *impl_;
  // Each operation checks its own cap; the largest bounds what is read at all.
  s.http.set_payload_max_length(api_max_body());
  // Each keep-alive connection holds a thread; a browser opens six per host, so leave room for
  // them all plus the polls, or requests queue until a connection times out.
  s.http.new_task_queue = [] { return new httplib::ThreadPool(16); };
  s.http.set_keep_alive_timeout(2);
  s.http.set_pre_routing_handler(
      [&s](const httplib::Request& req, httplib::Response& res) { return s.check_access(req, res); });
  s.http.Get(kAuthPath, [&s](const httplib::Request& req, httplib::Response& res) { s.handle_auth(req, res); });
  s.http.Post(R"(/api/([A-Za-z0-9_]+))",
              [&s](const httplib::Request& req, httplib::Response& res) { s.handle_api(req, res); });
  s.http.Get(R"(/api/.*)", [](const httplib::Request&, httplib::Response& res) {
    send_failure(res, ApiErrorType::kMethodNotAllowed, "API calls use POST");
  });
  s.http.Get(kFileRoutePattern,
             [&s](const httplib::Request& req, httplib::Response& res) { s.handle_file(req, res); });
  s.http.Get(R"(/.*)", [&s](const httplib::Request& req, httplib::Response& res) { s.handle_static(req, res); });
  s.http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Keep the error shape for httplib's own refusals (unknown routes, bad requests).
    if (!res.body.empty()) return;
    ApiErrorType type = res.status == 404 ? ApiErrorType::kNotFound
                        : res.status == 405 ? ApiErrorType::kMethodNotAllowed
                        : ApiErrorType::kInvalidRequest;
    int status = res.status;
    send_failure(res, type, "request refused");
    if (status >= 400) res.status = status;
  });
  s.http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    send_failure(res, ApiErrorType::kInternal, "internal error");
  });

  s.port = s.http.bind_to_any_port("127.0.0.1");
  if (s.port <= 0) return fail("could not bind a port on 127.0.0.1");
  s.listener = std::thread([&s] {
    s.http.listen_after_bind();
    s.listen_returned = true;
  });
  // note: a stop that came before the loop runs would be lost and leave stop() waiting for ever
  while (!s.http.is_running() && !s.listen_returned) std::this_thread::yield();
  if (!s.http.is_running()) {
    s.listener.join();
    return fail("could not listen on 127.0.0.1");
  }
  return {};
}

void HttpServer::stop() {
  if (!impl_) return;
  if (impl_->listener.joinable()) {
    impl_->http.stop();
    impl_->listener.join();
  }
}

int HttpServer::port() const { return impl_->port; }

void HttpServer::set_opener_isolation(bool on) { impl_->opener_isolation = on; }

std::string HttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::string HttpServer::entry_url() const {
  return origin() + kAuthPath + "?token=" + impl_->token;
}

}  // namespace kelvarin::server
