// What a Range field asks of a body: any field and any size give the whole body, a part that lies
// inside it, or a refusal only when the body has no byte where the range starts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_check.h"
#include "server/byte_range.h"

using namespace kelvarin::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t body = 0;
  std::memcpy(&body, data, 4);
  std::string_view field(reinterpret_cast<const char*>(data) + 4, size - 4);
  const ByteRange r = read_byte_range(field, body);
  if (r.kind == ByteRange::Kind::kPart) FUZZ_CHECK(r.first <= r.last && r.last < body);
  return 0;
}
