#include "engine/orchestrator/dispatcher/debug_quote.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

namespace kelvarin::dispatcher {

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(text.size());
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0) {
      out += "\\u{fffd}";
    } else if (u_iscntrl(c) || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || !u_isprint(c) ||
               u_charType(c) == U_UNASSIGNED) {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out += "\"";
  return out;
}

}  // namespace kelvarin::dispatcher
