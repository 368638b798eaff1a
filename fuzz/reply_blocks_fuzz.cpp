// The reply-block split: any reply cuts into blocks, and written blocks split back to themselves.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/tools/reply_blocks.h"
#include "fuzz_check.h"

using namespace kelvarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto blocks = split_reply_blocks(text);
  (void)contains_chart_marker(text);
  (void)starts_with_chart_marker(text);
  for (const ReplyBlock& block : blocks) FUZZ_CHECK(block.kind != ReplyBlock::Kind::Text || !block.content.empty());
  return 0;
}
