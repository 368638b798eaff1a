#pragma once
// Signs a client in as a browser does: the entry address, once, and the cookie it hands out.
#include <httplib.h>

#include <gtest/gtest.h>

#include <string>

namespace kelvarin::testing {

//! The `name=value` of the cookie that the first use of `/auth?token=<token>` sets ("" if none).
inline std::string sign_in(int port, const std::string& token, const std::string& host = "") {
  httplib::Client c("127.0.0.1", port);
  httplib::Headers headers;
  if (!host.empty()) headers.emplace("Host", host);
  auto r = c.Get(("/auth?token=" + token).c_str(), headers);
  EXPECT_TRUE(r && r->status == 303) << (r ? r->status : -1);
  if (!r) return "";
  const std::string set = r->get_header_value("Set-Cookie");
  return set.substr(0, set.find(';'));
}

}  // namespace kelvarin::testing
