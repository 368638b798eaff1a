/*
 * Prepares model text for the list readers, returning it whole, though unescaped and on one line,
 * when no '[' precedes the last ']'.
 */
#include "engine/orchestrator/plan_text.h"

#include "support/text.h"

namespace kelvarin {

std::string prepare_plan_text(std::string_view text) {
  std::string s = text::replace_all(text, "\\\"", "\"");
  for (char& c : s)
    if (c == '\n') c = ' ';
  const size_t open = s.find('[');
  const size_t close = s.rfind(']');
  if (open != std::string::npos && close != std::string::npos && open < close) return s.substr(open, close - open + 1);
  return s;
}

}  // namespace kelvarin
