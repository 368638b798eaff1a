#include "engine/tools/os_tool/action_quote.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/text.h"

namespace kelvarin::os_tool {

namespace {

// Characters that change how text looks without being seen, by their Unicode properties.
bool is_invisible(char32_t cp) { return text::is_invisible(cp); }

std::string escaped(char32_t cp) {
  switch (cp) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\\':
      return "\\\\";
    case '"':
      return "\\\"";
    case '`':
      return "\\`";
    default:
      return fmt::format("\\u{{{:04X}}}", static_cast<uint32_t>(cp));
  }
}

// `text` whole, with invisible characters, backquotes and "---" (which open code and blocks in
// replies) written as escapes. A run of spaces shows as its count outside the quotes: in a page
// it would collapse or wrap out of sight, and a long one could push the rest off the line.
// `quote` also escapes backslash and quote and adds the quotes; an unquoted text (compact JSON)
// holds spaces only inside its own quoted strings, so the same form reads right there.
std::string readable(std::string_view text_in, bool quote) {
  const std::string valid = text::sanitize_utf8(text_in);
  std::string_view s = valid;
  std::string out = quote ? "\"" : "";
  size_t at = 0;
  while (at < s.size()) {
    if (s[at] == ' ' && at + 1 < s.size() && s[at + 1] == ' ') {
      size_t run = 0;
      while (at < s.size() && s[at] == ' ') ++run, ++at;
      out += fmt::format("\" + {} spaces + \"", run);
      continue;
    }
    const size_t start = at;
    const text::CodePoint point = text::code_point_at(s, at);
    const char32_t cp = point.value;
    at += point.size;
    const bool third_hyphen = cp == '-' && out.size() >= 2 && out.ends_with("--");
    if (is_invisible(cp) || cp == '`' || third_hyphen || (quote && (cp == '\\' || cp == '"')))
      out += escaped(cp);
    else
      out.append(s.substr(start, at - start));
  }
  if (quote) out += '"';
  return out;
}

}  // namespace

std::string readable_quote(std::string_view text) { return readable(text, true); }

std::string readable_json(const Json& value) { return readable(to_compact(value), false); }

std::string readable_word(std::string_view t) {
  const bool plain = !t.empty() && t.size() <= 40 && std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '+';
  });
  return plain ? std::string(t) : readable_quote(t);
}

}  // namespace kelvarin::os_tool
