#pragma once
// Where one HTTP/1.1 request ends in the bytes a connection has sent so far, read before any
// handler runs: the head has a size limit and may be refused as soon as it is whole (before any
// of its body is waited for), the body has the server's cap (also when chunked), and compressed
// bodies are refused, since inflating one could pass any cap.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvarin::server {

//! A whole request head as sent: views into the connection's bytes.
struct RequestHead {
  std::string_view method;
  std::string_view target;                                            //!< path and query, not decoded
  std::vector<std::pair<std::string_view, std::string_view>> fields;  //!< name, trimmed value
  bool has_body = false;

  //! How many fields carry `name` (any case).
  size_t count(std::string_view name) const;
  //! The first field of that name ("" when none).
  std::string_view first(std::string_view name) const;
};

//! Why a head is refused: the answer's status and message.
using HeadRefusal = std::pair<int, std::string>;

struct RequestLimits {
  size_t max_head = 64 * 1024;
  size_t max_body = 64 * 1024 * 1024;
  //! The cap of one request target ("/api/list_x"), when caps differ by target; else max_body.
  std::function<size_t(std::string_view target)> max_body_for;
  //! Runs on every whole head before its body is awaited; a refusal ends the request there.
  std::function<std::optional<HeadRefusal>(const RequestHead& head)> check_head;
};

struct RequestFrame {
  enum class State { kIncomplete, kComplete, kRefused };
  State state = State::kIncomplete;
  size_t length = 0;              //!< kComplete: bytes of the whole request, head and body
  bool head_whole = false;        //!< the head has arrived and passed its check
  bool expects_continue = false;  //!< the head is whole and asks for "100 Continue" before its body
  int status = 0;                 //!< kRefused: the answer's status
  std::string message;            //!< kRefused: why
  size_t resume = 0;              //!< kIncomplete chunked body: where the next read may go on
  size_t expected_length = 0;     //!< kIncomplete body of a known length: bytes of the whole request
};

//! Reads the request at the start of `bytes`. `resume` is the `resume` of the last incomplete
//! answer for the same request (more bytes since), so a long chunked body is read once, not once a read.
RequestFrame frame_request(std::string_view bytes, const RequestLimits& limits, size_t resume = 0);

}  // namespace kelvarin::server
