// Where a request ends, read before any handler: any bytes give an answer within the limits, and
// reading them in two parts (resuming) ends where reading them at once does, and the length a
// part announces is where the whole ends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "server/request_framing.h"

using namespace kelvarin::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const RequestLimits limits{512, 1024};
  RequestFrame whole = frame_request(bytes, limits);
  if (whole.state == RequestFrame::State::kComplete) FUZZ_CHECK(whole.length > 0 && whole.length <= size);
  if (whole.state == RequestFrame::State::kRefused) FUZZ_CHECK(whole.status >= 400 && !whole.message.empty());

  const size_t cut = size / 2;
  RequestFrame first = frame_request(bytes.substr(0, cut), limits);
  if (first.state != RequestFrame::State::kIncomplete) return 0;
  // The room taken for a body of known length is what the whole request turns out to be.
  if (first.expected_length) {
    FUZZ_CHECK(first.expected_length > cut && first.expected_length <= limits.max_head + limits.max_body);
    if (whole.state == RequestFrame::State::kComplete) FUZZ_CHECK(whole.length == first.expected_length);
  }
  RequestFrame resumed = frame_request(bytes, limits, first.resume);
  FUZZ_CHECK(resumed.state == whole.state);
  if (whole.state == RequestFrame::State::kComplete) FUZZ_CHECK(resumed.length == whole.length);
  return 0;
}
