#include "engine/tools/os_tool/allowlist.h"

#include <filesystem>

#include "support/text.h"

namespace kelvarin::os_tool {

bool matches_allowlist(const std::vector<std::string>& entries, std::string_view lowered_target) {
  for (const auto& e : entries)
    if (text::contains(lowered_target, text::to_lower(e))) return true;
  return false;
}

namespace {
constexpr std::string_view kFileScheme = "file://";
}  // namespace

bool names_a_path(std::string_view target) {
  if (target.find('/') == std::string_view::npos) return false;
  if (target.starts_with(kFileScheme)) return true;
  // "https://host/gedit" is an address, not a file of this machine.
  const size_t colon = target.find(':');
  const size_t slash = target.find('/');
  if (colon == std::string_view::npos || colon > slash || colon < 2) return true;
  for (size_t i = 0; i < colon; ++i) {
    const char c = target[i];
    const bool scheme_char =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!scheme_char) return true;
  }
  return false;
}

AllowlistTarget allowlist_target(std::string_view target_in) {
  const std::string target = text::trim(target_in);
  if (!names_a_path(target)) return {target, target, {}};
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path given(target.starts_with(kFileScheme) ? target.substr(kFileScheme.size()) : target);
  // Every link on the way is followed; a path that leads nowhere is read as written.
  fs::path real = fs::weakly_canonical(given, ec);
  if (ec || real.empty()) real = given.lexically_normal();
  std::string name = real.filename().string();
  if (name.empty()) name = real.parent_path().filename().string();
  const fs::path plain = fs::absolute(given, ec).lexically_normal();
  if (ec || plain == real) return {name, target, {}};
  return {name, target + " (leads to " + real.string() + ")", real.string()};
}

bool target_allowed(const std::vector<std::string>& entries, std::string_view target) {
  return matches_allowlist(entries, text::to_lower(allowlist_target(target).tested));
}

}  // namespace kelvarin::os_tool
