#pragma once
// Where one HTTP/1.1 request ends in the bytes a connection has sent so far, read before any
// handler runs: the head has a size limit, the body the server's cap (also when chunked), and
// compressed bodies are refused, since inflating one could pass any cap.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kelvarin::server {

struct RequestLimits {
  size_t max_head = 64 * 1024;
  size_t max_body = 64 * 1024 * 1024;
  //! The cap of one request target ("/api/list_x"), when caps differ by target; else max_body.
  std::function<size_t(std::string_view target)> max_body_for;
};

struct RequestFrame {
  enum class State { kIncomplete, kComplete, kRefused };
  State state = State::kIncomplete;
  size_t length = 0;              //!< kComplete: bytes of the whole request, head and body
  bool expects_continue = false;  //!< the head is whole and asks for "100 Continue" before its body
  int status = 0;                 //!< kRefused: the answer's status
  std::string message;            //!< kRefused: why
  size_t resume = 0;              //!< kIncomplete chunked body: where the next read may go on
};

//! Reads the request at the start of `bytes`. `resume` is the `resume` of the last incomplete
//! answer for the same request (more bytes since), so a long chunked body is read once, not once a read.
RequestFrame frame_request(std::string_view bytes, const RequestLimits& limits, size_t resume = 0);

}  // namespace kelvarin::server
