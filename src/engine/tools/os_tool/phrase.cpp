/*
 * Builds a lower-cased copy of a text with a table leading from each byte of the copy to a
 * position in the original. Callers search the copy and cut the original through that table, which
 * stays right even when lower-casing changes a character's length.
 */
#include "engine/tools/os_tool/phrase.h"

#include "support/text.h"

namespace kelvarin::os_tool {

LoweredText::LoweredText(std::string_view original) : original_(original) {
  size_t i = 0;
  while (i < original_.size()) {
    const size_t start = i;
    const text::CodePoint c = text::code_point_at(original_, i);
    i += c.size;
    // Lower-case each character on its own, so each maps to one group of the copy.
    const std::string piece =
        c.valid ? text::to_lower(original_.substr(start, c.size)) : std::string(original_.substr(start, c.size));
    // A two-byte character at 0 whose lower-case form also has two bytes gets the entries 0 and 2.
    for (size_t k = 0; k < piece.size(); ++k) to_original_.push_back(k == 0 ? start : i);
    lower_ += piece;
  }
  // Lets the end position of the copy be mapped as well.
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
