/*
 * Sends one HTTP request through libcurl, which is loaded on first use and called through a table
 * of its functions. http_send() sets up a handle and then blocks while curl calls back to open
 * sockets, deliver headers and body, and ask whether to stop. The callbacks share one Transfer
 * through their user pointer: they fill in the response and mark a cut body or a refused
 * connection. http_send() weighs those marks together with curl's result code, because a cut body
 * still counts as a success.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

#include <fmt/format.h>

#include "support/lazy_library.h"
#include "support/own_server.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// libcurl comes with some thirty libraries (TLS, SSH, LDAP, Kerberos, IDN): loaded with the first
// request, so a run that sends none never maps them or starts their TLS stack.
constexpr const char* kCurlLibrary = "libcurl.so.4";

struct Curl {
  KELVARIN_LAZY_FUNCTION(curl_global_init);
  KELVARIN_LAZY_FUNCTION(curl_easy_init);
  KELVARIN_LAZY_FUNCTION(curl_easy_cleanup);
  KELVARIN_LAZY_FUNCTION(curl_easy_setopt);
  KELVARIN_LAZY_FUNCTION(curl_easy_perform);
  KELVARIN_LAZY_FUNCTION(curl_easy_getinfo);
  KELVARIN_LAZY_FUNCTION(curl_easy_strerror);
  KELVARIN_LAZY_FUNCTION(curl_slist_append);
  KELVARIN_LAZY_FUNCTION(curl_slist_free_all);
};

// The static's initializer runs once even when several threads send their first request together,
// so curl_global_init is done before any handle exists. A failure is kept as well: later requests
// get the same error without another try at loading.
const Result<const Curl*>& curl_library() {
  static const Result<const Curl*> loaded = []() -> Result<const Curl*> {
    static Curl c;
    auto ok = load_functions(kCurlLibrary,
                             {KELVARIN_LAZY_SLOT(c, curl_global_init), KELVARIN_LAZY_SLOT(c, curl_easy_init),
                              KELVARIN_LAZY_SLOT(c, curl_easy_cleanup), KELVARIN_LAZY_SLOT(c, curl_easy_setopt),
                              KELVARIN_LAZY_SLOT(c, curl_easy_perform), KELVARIN_LAZY_SLOT(c, curl_easy_getinfo),
                              KELVARIN_LAZY_SLOT(c, curl_easy_strerror), KELVARIN_LAZY_SLOT(c, curl_slist_append),
                              KELVARIN_LAZY_SLOT(c, curl_slist_free_all)});
    if (!ok) return fail(ok.error());
    if (c.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("libcurl did not start");
    return &c;
  }();
  return loaded;
}

// State of one request, handed to the callbacks as their user pointer. It lives on the stack of
// http_send(), which suffices because curl_easy_perform returns only when the transfer is over.
struct Transfer {
  HttpResponse* response;
  size_t max_body;
  bool cut = false;
  const std::stop_token* stop;
  bool refuse_own_server = false;
  bool own_server = false;  // a connection to it was refused
};

// Whether a connection to `addr` stays on this machine: loopback in either family (IPv4-mapped
// too), or the unspecified address, which a connect takes for the local host.
bool reaches_this_machine(const sockaddr* addr, int& port) {
  if (addr->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
    port = ntohs(in->sin_port);
    const uint32_t ip = ntohl(in->sin_addr.s_addr);
    return (ip >> 24) == 127 || ip == 0;
  }
  if (addr->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    port = ntohs(in6->sin6_port);
    const in6_addr& a = in6->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      const uint32_t ip = (uint32_t{a.s6_addr[12]} << 24) | (uint32_t{a.s6_addr[13]} << 16) |
                          (uint32_t{a.s6_addr[14]} << 8) | uint32_t{a.s6_addr[15]};
      return (ip >> 24) == 127 || ip == 0;
    }
  }
  return false;
}

// Every connection of a transfer, the ones after a redirect too, passes here: by the address it
// is about to reach, whatever name led to it.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  int port = 0;
  if (t->refuse_own_server && reaches_this_machine(&address->addr, port) && is_own_server_port(port)) {
    // Curl only sees a socket that could not be opened; this mark lets http_send() name the real
    // cause.
    t->own_server = true;
    return CURL_SOCKET_BAD;
  }
  // Close-on-exec keeps a child process that execs during the transfer from inheriting the
  // connection.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Called once per chunk of body. Returning anything but the chunk's length makes curl stop with
// CURLE_WRITE_ERROR.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (t->max_body && t->response->body.size() + len > t->max_body) {
    // Keeps the part that still fits: with a limit of 10 and 8 bytes held, a chunk of 5 adds 2.
    // The body never grows past the limit, so the subtraction cannot wrap. A body of exactly the
    // limit is not marked as cut.
    t->response->body.append(data, t->max_body - t->response->body.size());
    t->cut = true;
    return 0;  // ends the transfer; reported as truncated, not as an error
  }
  t->response->body.append(data, len);
  return len;
}

// Called once per header line, the status line included. Lines without a colon, such as the blank
// one that ends the headers, are skipped but still reported as consumed, or curl would abort.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    t->response->headers.clear();  // a new response (after a redirect or 100-continue)
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name = text::to_lower(text::trim(line.substr(0, colon)));
    std::string value = text::trim(line.substr(colon + 1));
    t->response->headers.emplace_back(std::move(name), std::move(value));
  }
  return size * n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // Nonzero makes curl end with CURLE_ABORTED_BY_CALLBACK, which cause_text() words as "request
  // cancelled".
  return t->stop->stop_requested() ? 1 : 0;
}

// Turns curl's code into the cause part of the error. The error buffer may be empty, so the
// dropped-connection and default cases fall back to curl's general text for the code.
std::string cause_text(const Curl& lib, CURLcode rc, const char* errbuf) {
  switch (rc) {
    case CURLE_COULDNT_CONNECT:
      return fmt::format("tcp connect error: connection refused ({})", errbuf);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return fmt::format("dns error: {}", errbuf);
    case CURLE_OPERATION_TIMEDOUT:
      return "operation timed out";
    case CURLE_ABORTED_BY_CALLBACK:
      return "request cancelled";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return fmt::format("{} ({})", kConnectionDroppedCause, *errbuf ? errbuf : lib.curl_easy_strerror(rc));
    default:
      return *errbuf ? std::string(errbuf) : std::string(lib.curl_easy_strerror(rc));
  }
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  // The comparison is exact and relies on on_header() having lower-cased the names; a name asked
  // for with capitals finds nothing.
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return std::nullopt;
}

Result<HttpResponse> http_send(const HttpRequest& req) {
  const auto& loaded = curl_library();
  if (!loaded) return fail(loaded.error().with_context("http client error"));
  const Curl& lib = **loaded;
  // Releases the handle on every return path, failures included.
  std::unique_ptr<CURL, void (*)(CURL*)> curl(lib.curl_easy_init(), lib.curl_easy_cleanup);
  if (!curl) return fail("http client error: could not create a transfer");
  CURL* h = curl.get();
  HttpResponse response;
  Transfer t{&response, req.max_body_bytes, false, &req.stop, req.refuse_own_server};
  char errbuf[CURL_ERROR_SIZE] = {0};

  lib.curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  lib.curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects have their own scheme list, so a Location header cannot lead to file: or another
  // scheme.
  lib.curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib.curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps curl from using signals for its time-outs, which are unsuitable in a program with
  // several threads.
  lib.curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  lib.curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
  if (req.timeout.count() > 0) lib.curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  lib.curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, req.max_redirects > 0 ? 1L : 0L);
  // Going past this count is a transport error, whereas with following switched off the 3xx answer
  // itself is returned.
  lib.curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(req.max_redirects));
  lib.curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // any encoding curl can decode
  lib.curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  lib.curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  lib.curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  lib.curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  lib.curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  lib.curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  // Progress calls are off by default; without this line on_progress() would never run and a stop
  // request would go unnoticed.
  lib.curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  lib.curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  lib.curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t);
  if (!req.user_agent.empty()) lib.curl_easy_setopt(h, CURLOPT_USERAGENT, req.user_agent.c_str());

  // POST, PUT and PATCH count as having a body even when it is empty, so they go out with a length
  // of 0.
  const bool has_body = !req.body.empty() || req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
  if (req.method == "GET" && !has_body) {
    lib.curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    lib.curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // This replaces only the method word; the body comes from the POSTFIELDS options below. A GET
    // with a body takes this path too.
    lib.curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (has_body) {
    // Curl keeps this pointer without copying, so req.body must stay unchanged until the transfer
    // ends. The explicit size lets the body contain zero bytes.
    lib.curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    lib.curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  curl_slist* headers = nullptr;
  bool has_content_type = false;
  for (const auto& [k, v] : req.headers) {
    // "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
    headers = lib.curl_slist_append(headers, (v.empty() ? k + ";" : k + ": " + v).c_str());
    if (text::to_lower(k) == "content-type") has_content_type = true;
  }
  // A body goes out with only the content type the caller set; curl would add a form type.
  if (has_body && !has_content_type) headers = lib.curl_slist_append(headers, "Content-Type:");
  // A name without a value removes the header: curl would otherwise send "Expect: 100-continue"
  // with some larger bodies and wait for the server's go-ahead.
  headers = lib.curl_slist_append(headers, "Expect:");
  // The handle refers to this list without copying it, so the guard must outlive
  // curl_easy_perform.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_guard(headers, lib.curl_slist_free_all);
  lib.curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  const CURLcode rc = lib.curl_easy_perform(h);
  // Both conditions are needed: only a write error that on_body() caused on purpose is a success,
  // and the status and URL are then still filled in below.
  if (rc == CURLE_WRITE_ERROR && t.cut) {
    response.truncated = true;
  } else if (rc != CURLE_OK && t.own_server) {
    return fail(fmt::format("error sending request for url ({}): {}", req.url, kOwnServerCause));
  } else if (rc != CURLE_OK) {
    return fail(fmt::format("error sending request for url ({}): {}", req.url, cause_text(lib, rc, errbuf)));
  }
  lib.curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* eff = nullptr;
  lib.curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &eff);
  // The URL text belongs to the handle, so it is copied before the handle is released on return.
  response.effective_url = eff ? eff : req.url;
  return response;
}

}  // namespace kelvarin
