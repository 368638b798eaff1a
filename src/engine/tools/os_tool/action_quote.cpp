#include "engine/tools/os_tool/action_quote.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/text.h"

namespace kelvarin::os_tool {

namespace {

// `text` whole, with every character that does not print as itself (text::write_out_unseen),
// backquotes and "---" (which open code and blocks in replies) written as escapes. A run of
// spaces shows as its count outside the quotes: in a page it would collapse or wrap out of sight,
// and a long one could push the rest off the line. `quote` also escapes backslash and quote and
// adds the quotes; an unquoted text (compact JSON) holds spaces only inside its own quoted
// strings, so the same form reads right there.
std::string readable(std::string_view text_in, bool quote) {
  const std::string valid = text::sanitize_utf8(text_in);
  const auto own = [quote](std::string_view rest, char32_t c, std::string& out) -> size_t {
    if (c == ' ' && rest.size() > 1 && rest[1] == ' ') {
      const size_t run = std::min(rest.find_first_not_of(' '), rest.size());
      out += fmt::format("\" + {} spaces + \"", run);
      return run;
    }
    const bool third_hyphen = c == '-' && out.size() >= 2 && out.ends_with("--");
    const char* spelt = c == '\n'            ? "\\n"
                        : c == '\r'          ? "\\r"
                        : c == '\t'          ? "\\t"
                        : c == '`'           ? "\\`"
                        : third_hyphen       ? "\\u{002D}"
                        : quote && c == '\\' ? "\\\\"
                        : quote && c == '"'  ? "\\\""
                                             : nullptr;
    if (!spelt) return 0;
    out += spelt;
    return 1;
  };
  std::string out = quote ? "\"" : "";
  out += text::write_out_unseen(valid, text::CodeForm::kFourDigits, own);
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
