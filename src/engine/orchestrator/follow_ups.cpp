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
    "send it here", "show it here",   "attach it here",           "send it",
    "show it",      "attach it",      "send the screenshot here", "show the screenshot here",
    "put it here",  "display it here"};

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
  // The request must be made of follow-up phrases, whole words each, and polite filler around
  // them: "can you show it here?" and "Where is it? Send it here" are follow-ups, while "where is
  // italy" or "show it to the team by email" are requests of their own.
  static constexpr std::array<std::string_view, 16> kFiller = {"can", "could", "would", "will", "you", "please",
                                                               "pls", "now",   "just",  "hey",  "ok",  "okay",
                                                               "so",  "and",   "then",  "again"};
  std::string n = normalize_follow_up(text);
  std::erase_if(n, [](char c) { return c == '!' || c == ','; });
  const std::vector<std::string> words = text::split_whitespace(n);
  auto phrase_at = [&](size_t i, std::string_view phrase) -> size_t {
    const std::vector<std::string> want = text::split_whitespace(phrase);
    if (i + want.size() > words.size()) return 0;
    for (size_t k = 0; k < want.size(); ++k)
      if (words[i + k] != want[k]) return 0;
    return want.size();
  };
  bool locate = false, resend = false;
  for (size_t i = 0; i < words.size();) {
    size_t taken = 0;
    bool is_locate = false;
    // The longest phrase at this word, so "send it here" is not read as "send it" and a stray "here".
    for (auto phrase : kLocate)
      if (size_t n_words = phrase_at(i, phrase); n_words > taken) taken = n_words, is_locate = true;
    for (auto phrase : kResend)
      if (size_t n_words = phrase_at(i, phrase); n_words > taken) taken = n_words, is_locate = false;
    if (taken > 0) {
      (is_locate ? locate : resend) = true;
      i += taken;
    } else if (is_one_of(words[i], kFiller)) {
      ++i;
    } else {
      return std::nullopt;
    }
  }
  if (locate) return ScreenshotFollowUp::kLocate;
  if (resend) return ScreenshotFollowUp::kResend;
  return std::nullopt;
}

bool is_affirmative_reply(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kExact = {
      "ok",       "yes",      "yes.",      "okay",       "do it",       "proceed",
      "continue", "go ahead", "continue.", "yes please", "ok continue", "okay continue"};
  const std::string t = text::to_lower(text::trim(text));
  if (is_one_of(t, kExact)) return true;
  for (const std::string_view prefix : {"continue ", "go ahead", "yes,", "proceed "})
    if (text::starts_with(t, prefix)) return true;
  return false;
}

}  // namespace kelvarin
