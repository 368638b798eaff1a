#pragma once
// The HTTP parser and router (cpp-httplib) lives in a module of its own, kelvarin-http.so, loaded
// when a server starts: httplib links OpenSSL, zlib and brotli, which the command line would
// otherwise load and relocate on every run. Handlers see the plain request and reply below. Only
// the program's own loader calls the module, so it may take C++ types: it is built by the same
// compiler.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin::server {

inline constexpr const char* kHttpModule = "kelvarin-http.so";
inline constexpr const char* kHttpRouterSymbol = "kelvarin_http_router_new";

//! One request, as parsed.
class HttpRequestView {
 public:
  virtual ~HttpRequestView() = default;
  virtual const std::string& method() const = 0;
  virtual const std::string& path() const = 0;
  virtual const std::string& body() const = 0;
  //! The first header of that name ("" when none).
  virtual std::string header(const char* name) const = 0;
  virtual size_t header_count(const char* name) const = 0;
  //! A query parameter ("" when none).
  virtual std::string param(const char* name) const = 0;
  //! Group `index` of the route's pattern.
  virtual std::string match(size_t index) const = 0;
};

//! The answer being built.
class HttpReply {
 public:
  virtual ~HttpReply() = default;
  virtual int status() const = 0;
  virtual void set_status(int status) = 0;
  virtual void set_header(const std::string& name, const std::string& value) = 0;
  virtual void erase_header(const std::string& name) = 0;
  virtual bool has_header(const std::string& name) const = 0;
  //! The body, sent as it is (never compressed here): `data` stays valid while `owner` lives.
  virtual void send(std::string_view data, std::shared_ptr<const void> owner, const std::string& content_type) = 0;
  //! Writes one piece of a streamed body; false when the connection is gone.
  using Writer = std::function<bool(std::string_view piece)>;
  //! A body of unknown length, sent in chunks as `produce` writes them (never compressed: keep
  //! the content type out of httplib's compressible list, e.g. with a charset). `produce` returns
  //! false when the answer broke off; the connection then ends without the last chunk.
  virtual void send_stream(const std::string& content_type, std::function<bool(const Writer& write)> produce) = 0;
};

using HttpHandler = std::function<void(const HttpRequestView&, HttpReply&)>;

struct HttpRoute {
  const char* method;   //!< "GET" or "POST"
  const char* pattern;  //!< a regular expression over the whole path
  HttpHandler handler;
};

struct HttpRouterSetup {
  size_t max_payload = 0;
  //! Runs before routing; true when it answered the request itself.
  std::function<bool(const HttpRequestView&, HttpReply&)> pre_routing;
  std::vector<HttpRoute> routes;
  //! Shapes the router's own refusals (no route, a malformed request).
  std::function<void(HttpReply&)> on_error;
  //! Answers a request whose handler threw.
  std::function<void(HttpReply&)> on_exception;
  //! Writes the answer's bytes to the connection by the deadline; false when it cannot.
  std::function<bool(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline)> send;
};

class HttpRouter {
 public:
  virtual ~HttpRouter() = default;
  //! The listening socket the loop owns (the router never closes it).
  virtual void set_listening(int fd) = 0;
  //! Answers one whole request read from `fd`; false when the connection should close.
  virtual bool serve(int fd, std::string_view request, bool continue_sent) = 0;
};

//! The module's entry point.
using HttpRouterFactory = HttpRouter* (*)(const HttpRouterSetup* setup);

}  // namespace kelvarin::server
