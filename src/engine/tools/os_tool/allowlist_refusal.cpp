/*
 * Words the allowlist's refusals, recognises such a refusal later from its text, and checks
 * windows found on the desktop against the allowlist. Writer and recogniser share the same three
 * fixed pieces, so rewording one changes both together.
 */
#include "engine/tools/os_tool/allowlist_refusal.h"

#include <fmt/format.h>

#include "engine/tools/os_tool/allowlist.h"
#include "support/text.h"

namespace kelvarin::os_tool {

namespace {
constexpr std::string_view kRefusalHead = "The requested target '";
constexpr std::string_view kRefusalMiddle = "' does not match the current computer allowlist";
constexpr std::string_view kRefusalTail = ". Narrow the action or update the allowlist in Computer Control.";
}  // namespace

std::string allowlist_refusal(std::string_view target, std::string_view why) {
  // The operator reads what was refused: nothing in it may draw as something else.
  const auto shown = [](std::string_view t) { return text::write_out_unseen(t, text::CodeForm::kFourDigits); };
  return fmt::format("{}{}{}{}{}", kRefusalHead, shown(target), kRefusalMiddle, why.empty() ? "" : ": " + shown(why),
                     kRefusalTail);
}

// The length test matters because the head ends and the middle begins with the same quote mark: a
// text where they share one would pass the other tests, yet is a character short.
bool is_allowlist_refusal(std::string_view details) {
  return details.size() >= kRefusalHead.size() + kRefusalMiddle.size() + kRefusalTail.size() &&
         text::starts_with(details, kRefusalHead) && text::contains(details, kRefusalMiddle) &&
         text::ends_with(details, kRefusalTail);
}

std::string window_label(const DesktopWindow& w) {
  return w.process.empty() ? w.title : fmt::format("{} ({})", w.title, w.process);
}

bool window_allowed(const std::vector<std::string>& allowlist, const DesktopWindow& w) {
  return matches_allowlist(allowlist, text::to_lower(w.title)) ||
         matches_allowlist(allowlist, text::to_lower(w.process));
}

std::optional<std::string> refused_window(const std::vector<std::string>& allowlist, const WindowLookup& lookup) {
  // Finding no window counts as refused, giving `no window at (200, 150)` or `unreadable window at
  // (200, 150)`.
  if (!lookup.window) return fmt::format("{} window {}", lookup.unreadable ? "unreadable" : "no", lookup.place);
  if (window_allowed(allowlist, *lookup.window)) return std::nullopt;
  return window_label(*lookup.window);
}

}  // namespace kelvarin::os_tool
