// kelvarin-http.so: cpp-httplib behind the plain request and reply of http_router.h. The
// connections are the server's loop's; this reads, routes and answers one request at a time.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "server/http_router.h"
#include "support/module_loader.h"

namespace kelvarin::server {

namespace {

// A response to a reader that stops reading gives up after this.
constexpr std::chrono::seconds kWriteDeadline{30};

// The Range fields of the request this thread serves. httplib never sees them: it would send a
// range that runs past the body by writing nothing at its end, for ever, and answer it 200. The
// handlers decide what a range gets.
thread_local std::vector<std::string> held_ranges;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The request's head without its Range fields (kept in held_ranges); empty when it has none.
std::string without_ranges(std::string_view request) {
  held_ranges.clear();
  const size_t head_end = request.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return {};
  std::string head;
  size_t start = request.find("\r\n") + 2;
  head.append(request.substr(0, start));
  while (start < head_end + 2) {
    const size_t end = request.find("\r\n", start);
    const std::string_view line = request.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && iequals(line.substr(0, colon), "Range")) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      held_ranges.emplace_back(value);
    } else {
      head.append(request.substr(start, end + 2 - start));
    }
    start = end + 2;
  }
  if (held_ranges.empty()) return {};
  head += "\r\n";
  return head;
}

class Request final : public HttpRequestView {
 public:
  explicit Request(const httplib::Request& req) : req_(req) {}
  const std::string& method() const override { return req_.method; }
  const std::string& path() const override { return req_.path; }
  const std::string& body() const override { return req_.body; }
  std::string header(const char* name) const override {
    if (iequals(name, "Range")) return held_ranges.empty() ? "" : held_ranges.front();
    return req_.get_header_value(name);
  }
  size_t header_count(const char* name) const override {
    if (iequals(name, "Range")) return held_ranges.size();
    return req_.get_header_value_count(name);
  }
  std::string param(const char* name) const override { return req_.get_param_value(name); }
  std::string match(size_t index) const override {
    return index < req_.matches.size() ? req_.matches[index].str() : "";
  }

 private:
  const httplib::Request& req_;
};

class Reply final : public HttpReply {
 public:
  explicit Reply(httplib::Response& res) : res_(res) {}
  int status() const override { return res_.status; }
  void set_status(int status) override { res_.status = status; }
  void set_header(const std::string& name, const std::string& value) override { res_.set_header(name, value); }
  void erase_header(const std::string& name) override { res_.headers.erase(name); }
  bool has_header(const std::string& name) const override { return res_.has_header(name); }
  // A content provider, which httplib leaves as it is: given a body, it would compress it with
  // brotli at its slowest level for every client that accepts it.
  void send(std::string_view data, std::shared_ptr<const void> owner, const std::string& content_type) override {
    res_.set_content_provider(data.size(), content_type,
                              [data, owner](size_t offset, size_t length, httplib::DataSink& sink) {
                                // Nothing left to write is no progress: the answer ends here.
                                if (offset >= data.size() || length == 0) return false;
                                return sink.write(data.data() + offset, std::min(length, data.size() - offset));
                              });
  }
  void send_stream(const std::string& content_type, std::function<bool(const Writer& write)> produce) override {
    auto shared = std::make_shared<std::function<bool(const Writer&)>>(std::move(produce));
    res_.set_chunked_content_provider(content_type, [shared](size_t, httplib::DataSink& sink) {
      const Writer write = [&sink](std::string_view piece) {
        return piece.empty() || sink.write(piece.data(), piece.size());
      };
      if (!(*shared)(write)) return false;
      sink.done();
      return true;
    });
  }

 private:
  httplib::Response& res_;
};

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0 || addr.sin_family != AF_INET) return;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(addr.sin_port);
}

// One whole request, already read by the connection loop, and the socket its answer goes to.
class RequestStream : public httplib::Stream {
 public:
  // `head`, when not empty, stands for the request's own head.
  RequestStream(int fd, std::string_view request, std::string head, bool continue_sent, const HttpRouterSetup& setup)
      : fd_(fd),
        head_(std::move(head)),
        request_(head_.empty() ? request : request.substr(request.find("\r\n\r\n") + 4)),
        skip_continue_(continue_sent),
        setup_(setup),
        deadline_(std::chrono::steady_clock::now() + kWriteDeadline) {}

  bool is_readable() const override { return head_pos_ < head_.size() || pos_ < request_.size(); }
  bool is_writable() const override { return !failed_; }
  ssize_t read(char* ptr, size_t size) override {
    if (head_pos_ < head_.size()) {
      const size_t n = std::min(size, head_.size() - head_pos_);
      std::memcpy(ptr, head_.data() + head_pos_, n);
      head_pos_ += n;
      return static_cast<ssize_t>(n);
    }
    size_t n = std::min(size, request_.size() - pos_);
    std::memcpy(ptr, request_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    std::string_view data(ptr, size);
    // The loop sent the interim answer when the body was still on its way.
    if (skip_continue_ && data == "HTTP/1.1 100 Continue\r\n\r\n") {
      skip_continue_ = false;
      return static_cast<ssize_t>(size);
    }
    if (failed_ || !setup_.send(fd_, data, deadline_)) {
      failed_ = true;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }
  bool failed() const { return failed_; }

 private:
  int fd_;
  std::string head_;
  size_t head_pos_ = 0;
  std::string_view request_;
  size_t pos_ = 0;
  bool skip_continue_;
  const HttpRouterSetup& setup_;
  bool failed_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

class Router final : public httplib::Server, public HttpRouter {
 public:
  explicit Router(HttpRouterSetup setup) : setup_(std::move(setup)) {
    set_payload_max_length(setup_.max_payload);
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      Request request(req);
      Reply reply(res);
      return setup_.pre_routing(request, reply) ? HandlerResponse::Handled : HandlerResponse::Unhandled;
    });
    for (const auto& route : setup_.routes) {
      auto handler = [&route](const httplib::Request& req, httplib::Response& res) {
        Request request(req);
        Reply reply(res);
        route.handler(request, reply);
      };
      if (std::string_view(route.method) == "POST") {
        Post(route.pattern, handler);
      } else {
        Get(route.pattern, handler);
      }
    }
    set_error_handler([this](const httplib::Request&, httplib::Response& res) {
      Reply reply(res);
      setup_.on_error(reply);
    });
    set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
      Reply reply(res);
      setup_.on_exception(reply);
    });
  }
  // httplib takes an unset listening socket for a server shutting down, and then writes no
  // streamed body (the file routes'); the loop owns and closes the socket.
  ~Router() override { svr_sock_ = INVALID_SOCKET; }

  void set_listening(int fd) override { svr_sock_ = fd; }

  bool serve(int fd, std::string_view request, bool continue_sent) override {
    RequestStream stream(fd, request, without_ranges(request), continue_sent, setup_);
    bool closed = false;
    bool answered = process_request(stream, /*close_connection=*/false, closed, nullptr);
    return answered && !closed && !stream.failed();
  }

 private:
  HttpRouterSetup setup_;
};

}  // namespace

}  // namespace kelvarin::server

extern "C" KELVARIN_MODULE_EXPORT kelvarin::server::HttpRouter* kelvarin_http_router_new(
    const kelvarin::server::HttpRouterSetup* setup) {
  return new kelvarin::server::Router(*setup);
}
