#pragma once
// The local HTTP server: 127.0.0.1 on a free port, the embedded UI, and POST /api/<operation>.
// cpp-httplib stays inside its module (http_router.h); connection_loop.h holds the connections.
#include <memory>
#include <string>

#include "server/api_context.h"
#include "support/error.h"

namespace kelvarin::server {

class HttpServer {
 public:
  //! `ctx` must outlive the server; `token` is this launch's access token; `host_name` the one
  //! name requests may give as their host (the window's 127.0.0.1, or make_launch_host()).
  HttpServer(ApiContext& ctx, std::string token, std::string host_name = "127.0.0.1");
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  //! Binds 127.0.0.1 on a free port and serves on background threads.
  Result<void> start();
  void stop();

  int port() const;
  //! http://<host name>:<port>
  std::string origin() const;
  //! The first address of the window: trades the token for the access cookie, then shows "/".
  std::string entry_url() const;
  //! Whether pages ask for a browsing context of their own (Cross-Origin-Opener-Policy), on by
  //! default: a browser of the user's own holds other sites' pages beside ours. The window needs
  //! none (it loads nothing but this server and opens no other window), and in WebKit the header
  //! costs it a second web process before the first page paints.
  void set_opener_isolation(bool on);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvarin::server
