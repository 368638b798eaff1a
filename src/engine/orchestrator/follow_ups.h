#pragma once
// Short replies that refer back to what the assistant just did.
#include <optional>
#include <string>
#include <string_view>

namespace kelvarin {

enum class ScreenshotFollowUp { kLocate, kResend };

//! Trimmed, lower-cased, "?" and "." removed, white-space runs made one blank.
std::string normalize_follow_up(std::string_view text);
//! Where the last screenshot is (locate) or a request to show it again (resend). The whole
//! normalised request must be one of the phrases, so longer questions are never taken for one.
std::optional<ScreenshotFollowUp> is_screenshot_follow_up(std::string_view text);
//! A bare confirmation such as "ok", "yes please" or "go ahead ...".
bool is_affirmative_reply(std::string_view text);

}  // namespace kelvarin
