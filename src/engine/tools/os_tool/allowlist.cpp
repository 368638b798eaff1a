#include "engine/tools/os_tool/allowlist.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/process_runner.h"
#include "support/text.h"

namespace kelvarin::os_tool {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kFileScheme = "file://";

std::string without_scheme(const std::string& target) {
  return target.starts_with(kFileScheme) ? target.substr(kFileScheme.size()) : target;
}

// The regular executable file a path comes to after its links; nullopt for anything else.
std::optional<std::string> real_program(const fs::path& path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(real, ec) || ::access(real.c_str(), X_OK) != 0) return std::nullopt;
  return real.string();
}

// The folders of PATH a program may be looked up in for an entry: a relative one would find
// whatever sits in the working folder.
std::optional<std::string> on_absolute_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  for (const auto& dir : text::split(path ? path : "/usr/local/bin:/usr/bin:/bin", ":"))
    if (dir.starts_with("/"))
      if (auto found = real_program(fs::path(dir) / name)) return found;
  return std::nullopt;
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}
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
  std::error_code ec;
  const fs::path given(without_scheme(target));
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

std::optional<std::string> program_launched(std::string_view target_in) {
  const std::string target = text::trim(target_in);
  if (target.empty()) return std::nullopt;
  if (names_a_path(target)) return real_program(without_scheme(target));
  // The launchers look a name up as given, or lower-cased.
  auto found = find_executable(target);
  if (!found) found = find_executable(text::to_lower(target));
  return found ? real_program(*found) : std::nullopt;
}

std::optional<std::string> program_named(std::string_view entry_in) {
  const std::string entry = text::trim(entry_in);
  if (entry.starts_with("/")) return real_program(entry);
  if (entry.empty() || entry.find('/') != std::string::npos) return std::nullopt;
  if (auto found = on_absolute_path(entry)) return found;
  // The launchers look a name up lower-cased.
  return on_absolute_path(text::to_lower(entry));
}

std::optional<std::string> launch_refusal(const std::vector<std::string>& entries, std::string_view target_in) {
  const std::string target = text::trim(target_in);
  const auto runs = program_launched(target);
  const bool path = names_a_path(target);
  for (const auto& entry : entries) {
    const auto named = program_named(entry);
    if (runs && named && same_file(*runs, *named)) return std::nullopt;
    // A name that finds no program here may still be a desktop entry's: only the entry's own
    // name passes so, never a path.
    if (!path && !runs && text::to_lower(entry) == text::to_lower(target)) return std::nullopt;
  }
  std::string why = runs ? "it runs " + *runs : std::string("it names no program found here");
  // The entries it looks like, as written or where its links lead, with the program each means:
  // that is what they let through.
  const std::string given = text::to_lower(fs::path(without_scheme(target)).filename().string());
  const std::string resolved = text::to_lower(allowlist_target(target).tested);
  for (const auto& entry : entries) {
    const std::string lowered = text::to_lower(entry);
    if (!text::contains(given, lowered) && !text::contains(resolved, lowered)) continue;
    const auto named = program_named(entry);
    why += "; the allowlist's \"" + entry + "\" means " + (named ? *named : "no program found on PATH");
  }
  return why;
}

}  // namespace kelvarin::os_tool
