// The hand-written date reader and writer, which every list read goes through, agree with the
// date library on every text and every clock reading of years 0 to 9999.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_check.h"
#include "records/datetime_text.h"

using namespace kelvarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto by_library = datetime_text::read_by_library(text);
  if (auto by_hand = datetime_text::read_stored_form(text)) FUZZ_CHECK(by_library && *by_hand == *by_library);
  FUZZ_CHECK(datetime_text::read(text) == by_library);

  if (size >= 8) {
    // 0000-01-01 00:00:00 to 9999-12-31 23:59:59.
    constexpr int64_t kFirst = -62167219200, kSpan = 253402300799 - kFirst + 1;
    uint64_t raw;
    std::memcpy(&raw, data, 8);
    const int64_t seconds = kFirst + static_cast<int64_t>(raw % static_cast<uint64_t>(kSpan));
    FUZZ_CHECK(datetime_text::format(seconds) == datetime_text::format_by_library(seconds));
  }
  return 0;
}
