// Text out of fetched pages: any bytes give a text, and the title is never blank when present.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/tools/page_text.h"
#include "fuzz_check.h"

using namespace kelvarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  (void)html_to_text(html);
  (void)decode_html_entities(html);
  if (auto title = extract_html_title(html)) FUZZ_CHECK(!title->empty());
  (void)truncate_chars(std::string(html), size / 2);
  return 0;
}
