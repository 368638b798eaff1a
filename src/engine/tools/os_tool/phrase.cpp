#include "engine/tools/os_tool/phrase.h"

#include <unicode/utf8.h>

#include "support/text.h"

namespace kelvarin::os_tool {

LoweredText::LoweredText(std::string_view original) : original_(original) {
  size_t i = 0;
  while (i < original_.size()) {
    const size_t start = i;
    int32_t idx = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(original_.data()), idx, static_cast<int32_t>(original_.size()), c);
    i = static_cast<size_t>(idx);
    // Lower-case each character on its own, so each maps to one group of the copy.
    const std::string piece =
        c < 0 ? std::string(original_.substr(start, i - start)) : text::to_lower(original_.substr(start, i - start));
    for (size_t k = 0; k < piece.size(); ++k) to_original_.push_back(k == 0 ? start : i);
    lower_ += piece;
  }
  to_original_.push_back(original_.size());
}

std::string LoweredText::from(size_t lower_pos) const {
  if (lower_pos >= lower_.size()) return {};
  return original_.substr(map(lower_pos));
}

std::string LoweredText::slice(size_t lower_begin, size_t lower_end) const {
  if (lower_begin >= lower_end || lower_begin >= lower_.size()) return {};
  const size_t b = map(lower_begin);
  const size_t e = lower_end >= lower_.size() ? original_.size() : map(lower_end);
  return e > b ? original_.substr(b, e - b) : std::string();
}

}  // namespace kelvarin::os_tool
