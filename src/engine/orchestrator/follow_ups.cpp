#include "engine/orchestrator/follow_ups.h"

#include <algorithm>
#include <array>

#include "support/text.h"

namespace kelvarin {

namespace {

constexpr std::array<std::string_view, 8> kLocate = {
    "where is it",      "where is the screenshot", "where did you save it", "where was it saved",
    "what is the path", "show me the path",        "where is that image",   "where is the image"};
constexpr std::array<std::string_view, 10> kResend = {
    "send it here", "show it here",  "attach it here",           "send it",     "show it",
    "attach it",    "send the screenshot here", "show the screenshot here", "put it here", "display it here"};

template <size_t N>
bool is_one_of(std::string_view s, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

std::string normalize_follow_up(std::string_view text) {
  std::string lowered = text::to_lower(text::trim(text));
  std::erase(lowered, '?');
  std::erase(lowered, '.');
  return text::join(text::split_whitespace(lowered), " ");
}

std::optional<ScreenshotFollowUp> is_screenshot_follow_up(std::string_view text) {
  const std::string n = normalize_follow_up(text);
  if (is_one_of(n, kLocate)) return ScreenshotFollowUp::kLocate;
  if (is_one_of(n, kResend)) return ScreenshotFollowUp::kResend;
  return std::nullopt;
}

bool is_affirmative_reply(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kExact = {
      "ok",      "yes",      "yes.",     "okay",     "do it",       "proceed",
      "continue", "go ahead", "continue.", "yes please", "ok continue", "okay continue"};
  const std::string t = text::to_lower(text::trim(text));
  if (is_one_of(t, kExact)) return true;
  for (const std::string_view prefix : {"continue ", "go ahead", "yes,", "proceed "})
    if (text::starts_with(t, prefix)) return true;
  return false;
}

}  // namespace kelvarin
