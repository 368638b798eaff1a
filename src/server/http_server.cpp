#include "server/http_server.h"

#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <mutex>

#include "server/access.h"
#include "server/answer_spool.h"
#include "server/api_routes.h"
#include "server/byte_range.h"
#include "server/chart_frames.h"
#include "server/connection_loop.h"
#include "server/file_routes.h"
#include "server/http_router.h"
#include "server/script_nonce.h"
#include "server/static_ui.h"
#include "support/json_depth.h"
#include "support/log.h"
#include "support/module_loader.h"
#include "support/own_server.h"

namespace kelvarin::server {

namespace {

// Deeper API arguments are refused before they are parsed; no operation takes more than a few.
constexpr size_t kMaxJsonDepth = 64;
// How much of a streamed answer is written at a time.
constexpr size_t kStreamPiece = 256 * 1024;
// A request or answer this large was built whole in its worker's malloc arena. glibc keeps what
// an arena freed for that arena, so each of the workers would come to hold its largest answer for
// good; after one, free memory goes back to the system (measured against fewer arenas: bench/README.md).
constexpr size_t kTrimAfter = 4 << 20;
// Blocks this large get a mapping of their own, unmapped when freed by any thread.
constexpr int kMmapThreshold = 1 << 20;
// A thread's arena gives back the free space at its top beyond this on every large free.
constexpr int kTrimThreshold = 128 << 10;

// glibc's own thresholds move: freeing a mapped block raises the mmap threshold to its size (up to
// 32 MiB) and the trim threshold to twice that. After one large body, each arena (one per busy
// thread: the connection loop's, every worker's) then keeps up to 64 MiB freed at its top, and
// malloc_trim does not give back the top of a thread's arena, only the main one's. Fixed
// thresholds keep large bodies out of the arenas and the arenas' tops small, whatever the number
// of threads.
void fix_malloc_thresholds() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  });
}
// The size of the answer the worker's current request sent.
thread_local size_t answer_bytes = 0;

void add_common_headers(HttpReply& res, bool opener_isolation) {
  res.set_header("Content-Security-Policy", content_security_policy());
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  if (opener_isolation) res.set_header("Cross-Origin-Opener-Policy", "same-origin");
  res.set_header("Cross-Origin-Resource-Policy", "same-origin");
}

// Every answer goes out as it is: answers go to this machine only, where sending the bytes costs
// less than any compression of them; the UI's files are compressed once, at build time.
void send_body(HttpReply& res, std::string body, std::string_view content_type) {
  answer_bytes = body.size();
  auto owned = std::make_shared<const std::string>(std::move(body));
  res.send(*owned, owned, std::string(content_type));
}

void send_failure(HttpReply& res, ApiErrorType type, std::string message) {
  ApiFailure failure{type, std::move(message)};
  res.set_status(http_status(type));
  res.set_header("Cache-Control", "no-store");
  send_body(res, to_compact(error_body(failure)), "application/json");
}

// A stored body, or the one range of it that the request asks for (a player seeking in a video).
// `etag` is the body's validator, empty when it has none.
void send_ranged(const HttpRequestView& req, HttpReply& res, std::string_view data, std::shared_ptr<const void> owner,
                 std::string_view content_type, std::string_view etag) {
  res.set_header("Accept-Ranges", "bytes");
  ByteRange range;
  // If-Range names the version the client holds a part of; any other gets the whole body.
  const std::string if_range = req.header("If-Range");
  if (req.header_count("Range") == 1 && (if_range.empty() || (!etag.empty() && if_range == etag)))
    range = read_byte_range(req.header("Range"), data.size());
  const std::string size = std::to_string(data.size());
  switch (range.kind) {
    case ByteRange::Kind::kWhole:
      answer_bytes = data.size();
      res.send(data, std::move(owner), std::string(content_type));
      return;
    case ByteRange::Kind::kPart:
      answer_bytes = range.last - range.first + 1;
      res.set_status(206);
      res.set_header("Content-Range",
                     "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + size);
      res.send(data.substr(range.first, range.last - range.first + 1), std::move(owner), std::string(content_type));
      return;
    case ByteRange::Kind::kUnsatisfiable:
      res.set_header("Content-Range", "bytes */" + size);
      send_failure(res, ApiErrorType::kRangeNotSatisfiable, "the range starts past the end of the file");
      return;
  }
}

ApiErrorType type_for_status(int status) {
  switch (status) {
    case 401:
      return ApiErrorType::kUnauthorized;
    case 403:
      return ApiErrorType::kForbidden;
    case 404:
      return ApiErrorType::kNotFound;
    case 405:
      return ApiErrorType::kMethodNotAllowed;
    case 413:
      return ApiErrorType::kPayloadTooLarge;
    case 415:
      return ApiErrorType::kUnsupportedMedia;
    case 416:
      return ApiErrorType::kRangeNotSatisfiable;
    default:
      return status >= 500 ? ApiErrorType::kInternal : ApiErrorType::kInvalidRequest;
  }
}

// application/json, in any case, with or without parameters; "application/jsonx" is another type.
bool is_json_media_type(std::string_view content_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  constexpr std::string_view json = "application/json";
  if (type.size() != json.size()) return false;
  for (size_t i = 0; i < json.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(type[i])) != json[i]) return false;
  }
  return true;
}

std::string reason_phrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    default:
      return "Error";
  }
}

}  // namespace

// What a second use of the entry address shows: it signs nobody in, and says how to get another.
constexpr std::string_view kSpentAddressPage =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Kelvarin: address already used</title>"
    "</head><body><h1>This address has been used already</h1><p>Each address Kelvarin prints signs one browser in, "
    "once. The browser that opened it first stays signed in; this one is not.</p><p>For a new address, end the "
    "running <code>kelvarin --serve</code> (Ctrl-C) and start it again: it prints a new one.</p></body></html>";

struct HttpServer::Impl {
  ApiContext& ctx;
  // The entry address's key: good for one sign-in.
  std::string token;
  // The cookie's value, known only to the browser (or window) that the address signed in.
  std::string session = make_access_token();
  std::atomic<bool> address_spent{false};
  std::string host_name;
  AnswerSpooler spooler;  // outlives the connections that read from it
  std::unique_ptr<HttpRouter> http;
  std::unique_ptr<ConnectionLoop> loop;
  int port = 0;
  bool port_registered = false;
  std::atomic<bool> opener_isolation{true};

  Impl(ApiContext& c, std::string t, std::string h) : ctx(c), token(std::move(t)), host_name(std::move(h)) {}

  // One cookie per port: browsers share cookies between the ports of a host.
  std::string cookie_name() const { return std::string(kTokenCookie) + "_" + std::to_string(port); }

  // Host, Origin, the cookie, then an Origin on every POST, in that order: one rule for the head
  // the connection loop reads and for the request httplib parses.
  std::optional<HeadRefusal> access_refusal(std::string_view method, size_t hosts, std::string_view host,
                                            size_t origins, std::string_view origin, std::string_view cookie,
                                            bool token_free) const {
    // A second Host or Origin could be read by another layer than the one that checked the first.
    if (hosts > 1 || origins > 1) return HeadRefusal{400, "a request names one host and at most one origin"};
    if (!host_allowed(host, host_name, port)) return HeadRefusal{403, "requests must name this server as their host"};
    if (!origin_allowed(origin, host_name, port)) return HeadRefusal{403, "requests from another origin are refused"};
    if (token_free) return std::nullopt;
    auto value = cookie_value(cookie, cookie_name());
    if (!value || !token_equal(*value, session))
      return HeadRefusal{401, "this launch's access token is missing or wrong"};
    // Every call that can change something is a POST, and a browser names the origin of every
    // POST it sends: one without is no page of ours, whatever cookie it carries.
    if (method == "POST" && origin.empty())
      return HeadRefusal{403, "calls that change something must come from this server's own page (no Origin)"};
    return std::nullopt;
  }

  // Every head, as soon as it is whole: nothing of a refused request's body is read or invited.
  std::optional<HeadRefusal> check_head(const RequestHead& head) const {
    const std::string_view path = head.target.substr(0, head.target.find('?'));
    // Only the token's own hand-over goes without it, and that carries no body.
    const bool token_free = path == kAuthPath && head.method == "GET" && !head.has_body;
    return access_refusal(head.method, head.count("Host"), head.first("Host"), head.count("Origin"),
                          head.first("Origin"), head.first("Cookie"), token_free);
  }

  // Every parsed request passes here again before routing.
  bool check_access(const HttpRequestView& req, HttpReply& res) {
    add_common_headers(res, opener_isolation);
    auto refusal =
        access_refusal(req.method(), req.header_count("Host"), req.header("Host"), req.header_count("Origin"),
                       req.header("Origin"), req.header("Cookie"), req.path() == kAuthPath);
    if (!refusal) return false;
    send_failure(res, type_for_status(refusal->first), refusal->second);
    return true;
  }

  void handle_auth(const HttpRequestView& req, HttpReply& res) {
    if (!token_equal(req.param("token"), token)) {
      send_failure(res, ApiErrorType::kUnauthorized, "this launch's access token is missing or wrong");
      return;
    }
    // The address stays where it was seen (a browser's history, a log, the screen): once used, it
    // is a spent key.
    if (address_spent.exchange(true)) {
      res.set_status(403);
      res.set_header("Cache-Control", "no-store");
      send_body(res, std::string(kSpentAddressPage), "text/html; charset=utf-8");
      return;
    }
    res.set_status(303);
    res.set_header("Set-Cookie", cookie_name() + "=" + session + "; Path=/; HttpOnly; SameSite=Strict");
    res.set_header("Location", "/");
    res.set_header("Cache-Control", "no-store");
  }

  void handle_api(const HttpRequestView& req, HttpReply& res) {
    // A JSON content type cannot be sent by a plain form of another page without a preflight.
    if (!is_json_media_type(req.header("Content-Type"))) {
      send_failure(res, ApiErrorType::kUnsupportedMedia, "API calls must send application/json");
      return;
    }
    if (!json_depth_within(req.body(), kMaxJsonDepth)) {
      send_failure(res, ApiErrorType::kInvalidRequest,
                   "the body nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
      return;
    }
    ApiAnswer answer = answer_api(ctx, req.match(1), req.body());
    res.set_status(answer.status);
    res.set_header("Cache-Control", "no-store");
    if (!answer.stream) {
      send_body(res, to_compact(answer.body), "application/json");
      return;
    }
    // The first piece decides how the answer goes: one that ends within it goes out whole like
    // any other, one that fails before it is an error like any other. The rest of a longer one is
    // read aside at the database's pace (the rows hold its one connection while they are read)
    // and sent as it comes.
    std::string first;
    auto more = answer.stream->fill(first, kStreamPiece);
    if (more && !*more) {
      send_body(res, std::move(first), "application/json");
      return;
    }
    auto rest = [&]() -> Result<std::unique_ptr<ApiStream>> {
      if (!more) return fail(std::move(more.error()));
      return spooler.spool(std::move(answer.stream), kStreamPiece);
    }();
    if (!rest) {
      const ApiFailure failure = ApiFailure::from(rest.error());
      send_failure(res, failure.type, failure.message);
      return;
    }
    std::shared_ptr<ApiStream> stream(std::move(*rest));
    // The charset keeps httplib from compressing it (answers go to this machine only).
    res.send_stream("application/json; charset=utf-8",
                    [stream, first = std::move(first)](const HttpReply::Writer& write) {
                      if (!write(first)) return false;
                      std::string piece;
                      for (;;) {
                        piece.clear();
                        auto more = stream->fill(piece, kStreamPiece);
                        if (!more) {
                          log::warn("⚠️ An answer broke off: {}", more.error().to_string());
                          return false;
                        }
                        if (!piece.empty() && !write(piece)) return false;
                        if (!*more) return true;
                      }
                    });
  }

  void handle_file(const HttpRequestView& req, HttpReply& res) {
    FileAnswer answer = answer_file(ctx, req.match(1), req.match(2));
    res.set_status(answer.status);
    res.set_header("Cache-Control", "no-store");
    if (answer.status == 200) {
      res.erase_header("Content-Security-Policy");
      res.set_header("Content-Security-Policy", kFileContentSecurityPolicy);
    }
    if (answer.status != 200) {
      send_body(res, std::move(answer.body), answer.content_type);
      return;
    }
    // Served from one shared copy: a large attachment is not copied again.
    auto owned = std::make_shared<const std::string>(std::move(answer.body));
    send_ranged(req, res, *owned, owned, answer.content_type, "");
  }

  void handle_chart(const HttpRequestView& req, HttpReply& res) {
    ChartAnswer answer = answer_chart(ctx, req.match(1), req.match(2));
    res.set_status(answer.status);
    res.set_header("Cache-Control", "no-store");
    if (!answer.policy.empty()) {
      res.erase_header("Content-Security-Policy");
      res.set_header("Content-Security-Policy", answer.policy);
    }
    send_body(res, std::move(answer.body), answer.content_type);
  }

  void handle_static(const HttpRequestView& req, HttpReply& res) {
    const UiAsset* asset = find_ui_asset(req.path());
    if (!asset) {
      send_failure(res, ApiErrorType::kNotFound, "no such file");
      return;
    }
    if (asset->path == "/index.html") {
      // Each load of the page gets a nonce of its own, known to nothing else; the page is small,
      // so it goes out plain and is never kept.
      const std::string nonce = draw_script_nonce();
      res.erase_header("Content-Security-Policy");
      res.set_header("Content-Security-Policy", page_content_security_policy(nonce));
      res.set_header("Cache-Control", "no-store");
      send_body(res, with_script_nonce(asset->plain.data, nonce), asset->content_type);
      return;
    }
    const UiForm& form = asset->form_for(req.header("Accept-Encoding"));
    // Names are stable between builds, so every file revalidates by its content tag.
    res.set_header("Cache-Control", "no-cache");
    res.set_header("ETag", form.etag);
    if (!asset->brotli.data.empty() || !asset->gzip.data.empty()) res.set_header("Vary", "Accept-Encoding");
    if (req.header("If-None-Match") == form.etag) {
      res.set_status(304);
      return;
    }
    if (!form.encoding.empty()) res.set_header("Content-Encoding", std::string(form.encoding));
    send_ranged(req, res, form.data, nullptr, asset->content_type, form.etag);
  }

  // A refusal before any handler runs, whole: the same headers and error shape as the rest.
  static std::string refusal(int status, const std::string& message) {
    ApiFailure failure{type_for_status(status), message};
    const std::string body = to_compact(error_body(failure));
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
    out += "Content-Security-Policy: " + std::string(content_security_policy()) + "\r\n";
    out +=
        "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nCross-Origin-Resource-Policy: "
        "same-origin\r\nCache-Control: no-store\r\n"
        "Content-Type: application/json\r\nConnection: close\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return out;
  }
};

HttpServer::HttpServer(ApiContext& ctx, std::string token, std::string host_name)
    : impl_(std::make_unique<Impl>(ctx, std::move(token), std::move(host_name))) {}

HttpServer::~HttpServer() { stop(); }

Result<void> HttpServer::start() {
  Impl& s = *impl_;
  fix_malloc_thresholds();
  auto factory = module_symbol(kHttpModule, kHttpRouterSymbol);
  if (!factory) return fail(factory.error().with_context("could not start the HTTP server"));
  HttpRouterSetup setup;
  // Each operation checks its own cap; the largest bounds what is read at all, chunked or not.
  setup.max_payload = api_max_body();
  setup.pre_routing = [&s](const HttpRequestView& req, HttpReply& res) { return s.check_access(req, res); };
  setup.routes = {
      {"GET", kAuthPath, [&s](const HttpRequestView& req, HttpReply& res) { s.handle_auth(req, res); }},
      {"POST", R"(/api/([A-Za-z0-9_]+))", [&s](const HttpRequestView& req, HttpReply& res) { s.handle_api(req, res); }},
      {"GET", R"(/api/.*)",
       [](const HttpRequestView&, HttpReply& res) {
         send_failure(res, ApiErrorType::kMethodNotAllowed, "API calls use POST");
       }},
      {"GET", kFileRoutePattern, [&s](const HttpRequestView& req, HttpReply& res) { s.handle_file(req, res); }},
      {"GET", kChartRoutePattern, [&s](const HttpRequestView& req, HttpReply& res) { s.handle_chart(req, res); }},
      {"GET", R"(/.*)", [&s](const HttpRequestView& req, HttpReply& res) { s.handle_static(req, res); }},
  };
  setup.on_error = [](HttpReply& res) {
    // Keep the error shape for the router's own refusals (unknown routes, bad requests); every
    // answer of ours names its type.
    if (res.has_header("Content-Type")) return;
    const int status = res.status();
    send_failure(res, type_for_status(status), "request refused");
    if (status >= 400) res.set_status(status);
  };
  setup.on_exception = [](HttpReply& res) { send_failure(res, ApiErrorType::kInternal, "internal error"); };
  setup.send = &send_all;
  s.http.reset(reinterpret_cast<HttpRouterFactory>(*factory)(&setup));

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("could not bind a port on 127.0.0.1");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return fail("could not bind a port on 127.0.0.1");
  }
  s.port = ntohs(addr.sin_port);
  s.http->set_listening(fd);
  add_own_server_port(s.port);
  s.port_registered = true;

  ConnectionLimits limits;
  limits.request.max_body = api_max_body();
  // An operation's own cap refuses its body while it is still arriving, not once read whole.
  limits.request.check_head = [&s](const RequestHead& head) { return s.check_head(head); };
  limits.request.max_body_for = [](std::string_view target) {
    constexpr std::string_view api = "/api/";
    if (target.substr(0, api.size()) != api) return kApiMaxBody;
    const ApiRoute* route = find_api_route(target.substr(api.size()));
    return route ? route->max_body : kApiMaxBody;
  };
  s.loop = std::make_unique<ConnectionLoop>(
      fd, limits,
      [&s](int conn, std::string_view request, bool continue_sent) {
        answer_bytes = 0;
        const bool keep = s.http->serve(conn, request, continue_sent);
        if (answer_bytes >= kTrimAfter || request.size() >= kTrimAfter) malloc_trim(0);
        return keep;
      },
      &Impl::refusal);
  if (auto started = s.loop->start(); !started)
    return fail(started.error().with_context("could not listen on 127.0.0.1"));
  return {};
}

void HttpServer::stop() {
  if (impl_ && impl_->loop) impl_->loop->stop();
  if (impl_ && impl_->port_registered) {
    remove_own_server_port(impl_->port);
    impl_->port_registered = false;
  }
}

int HttpServer::port() const { return impl_->port; }

void HttpServer::set_opener_isolation(bool on) { impl_->opener_isolation = on; }

std::string HttpServer::origin() const { return "http://" + impl_->host_name + ":" + std::to_string(impl_->port); }

std::string HttpServer::entry_url() const { return origin() + kAuthPath + "?token=" + impl_->token; }

}  // namespace kelvarin::server
