/*
 * Quotes a text for debug output by giving the shared character writer a callback that supplies
 * the short escapes.
 */
#include "engine/orchestrator/dispatcher/debug_quote.h"

#include "support/text.h"

namespace kelvarin::dispatcher {

std::string debug_quote(std::string_view text) {
  // Returning 0 leaves the character to write_out_unseen.
  const auto own = [](std::string_view, char32_t c, std::string& out) -> size_t {
    switch (c) {
      case '"':
        out += "\\\"";
        return 1;
      // Doubling keeps a literal backslash followed by n distinct from an escaped newline.
      case '\\':
        out += "\\\\";
        return 1;
      case '\t':
        out += "\\t";
        return 1;
      case '\r':
        out += "\\r";
        return 1;
      case '\n':
        out += "\\n";
        return 1;
      case 0:
        out += "\\0";
        return 1;
      default:
        return 0;
    }
  };
  return "\"" + text::write_out_unseen(text, text::CodeForm::kShortest, own) + "\"";
}

}  // namespace kelvarin::dispatcher
