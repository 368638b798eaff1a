/*
 * Picks the face from the first argument alone and renders argument lists as quoted text, keeping
 * no state.
 */
#include "state/run_mode.h"

namespace kelvarin {

Face choose_face(const std::vector<std::string>& args) {
  if (args.size() < 2) return Face::kWindow;
  const std::string& first = args[1];
  if (first == "--info") return Face::kCommandLine;
  if (first == kServeFlag) return Face::kServeOnly;
  // Comes after the two known flags, which also start with "-"; an empty argument goes to the
  // command line.
  if (!first.empty() && first[0] == '-') return Face::kWindow;
  return Face::kCommandLine;
}

std::string debug_list(const std::vector<std::string>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char c : args[i]) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ']';
  return out;
}

}  // namespace kelvarin
