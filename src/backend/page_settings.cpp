#include "backend/page_settings.h"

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

}  // namespace

bool is_page_setting_key(std::string_view key) {
  for (auto k : kPageKeys)
    if (k == key) return true;
  return false;
}

Result<void> save_setting(const DbHandle& db, const std::string& key, const std::string& value) {
  if (is_computer_session_key(key))
    return fail(fmt::format("Setting '{}' changes only through the computer session controls.", key));
  if (!is_page_setting_key(key)) return fail(fmt::format("Setting '{}' cannot be changed here.", key));
  return set_setting(db, key, value);
}

}  // namespace kelvarin
