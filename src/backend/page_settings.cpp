#include "backend/page_settings.h"

#include <cstdint>

#include <fmt/format.h>

#include "backend/computer_session.h"
#include "backend/settings.h"

namespace kelvarin {

namespace {

constexpr std::string_view kPageKeys[] = {
    // Settings page
    "default_chat_model",
    "title_generator_model",
    "max_iterations",
    "tool_timeout_ms",
    "model_timeout_ms",
    // Computer page: the supervision policy
    "computer_supervision_mode",
    "computer_supervision_max_actions",
    "computer_supervision_session_timeout_ms",
    "computer_supervision_allowlist",
};

// Whole decimal numbers only: the gate reads anything else as "no limit" or its default.
std::optional<int64_t> whole_number(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

bool is_page_setting_key(std::string_view key) {
  for (auto k : kPageKeys)
    if (k == key) return true;
  return false;
}

std::optional<std::string> page_setting_refusal(std::string_view key, std::string_view value) {
  if (is_computer_session_key(key))
    return fmt::format("Setting '{}' changes only through the computer session controls.", key);
  if (!is_page_setting_key(key)) return fmt::format("Setting '{}' cannot be changed here.", key);
  if (key == "computer_supervision_max_actions") {
    auto n = whole_number(value);
    if (!n || *n < 1) return std::string("Maximum actions per session must be a whole number of at least 1.");
  }
  if (key == "computer_supervision_session_timeout_ms") {
    auto n = whole_number(value);
    if (!n || *n < 10000)
      return std::string("Session timeout must be a whole number of milliseconds, at least 10000 (10 seconds).");
  }
  return std::nullopt;
}

Result<void> save_setting(const DbHandle& db, const std::string& key, const std::string& value) {
  if (auto refusal = page_setting_refusal(key, value)) return fail(*refusal);
  return set_setting(db, key, value);
}

}  // namespace kelvarin
