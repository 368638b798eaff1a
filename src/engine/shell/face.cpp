/*
 * Picks the program's face from the argument after the program path, and renders all arguments as
 * one quoted list.
 */
#include "engine/shell/face.h"

namespace kelvarin {

Face choose_face(const std::vector<std::string>& args) {
  if (args.size() < 2) return Face::kWindow;
  const std::string& first = args[1];
  if (first == "--info" || first.empty() || first.front() != '-') return Face::kCommandLine;
  return Face::kWindow;
}

std::string launch_line(const std::vector<std::string>& args) {
  std::string out = "📍 Kelvarin launched with args: [";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (const char c : args[i]) {
      // A backslash goes before each quote or backslash, so a"b prints as "a\"b".
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace kelvarin
