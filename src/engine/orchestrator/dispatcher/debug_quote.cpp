#include "engine/orchestrator/dispatcher/debug_quote.h"

#include <fmt/format.h>

#include "support/text.h"

namespace kelvarin::dispatcher {

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const text::CodePoint point = text::code_point_at(text, at);
    const size_t start = at;
    at += point.size;
    switch (point.valid ? point.value : U'\uFFFD') {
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
    if (!point.valid) {
      out += "\\u{fffd}";
    } else if (!text::shows_as_itself(point.value)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(point.value));
    } else {
      out.append(text.substr(start, point.size));
    }
  }
  out += "\"";
  return out;
}

}  // namespace kelvarin::dispatcher
