#include "backend/page_settings.h"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "backend/computer_session.h"
#include "backend/desktop_acting.h"
#include "backend/query.h"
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

namespace {

// What a value of each key must be. The bounds are those the pages offer: past them a run breaks
// (a 12 ms tool time-out, a negative iteration limit) or a guard is switched off.
constexpr int64_t kNoCeiling = std::numeric_limits<int64_t>::max();

struct WholeNumberRule {
  std::string_view key;
  int64_t min;
  int64_t max;
  std::string_view refusal;
};

constexpr WholeNumberRule kWholeNumbers[] = {
    {"max_iterations", 1, 50, "Maximum tool iterations must be a whole number from 1 to 50."},
    {"tool_timeout_ms", 1000, 300000,
     "Tool timeout must be a whole number of milliseconds from 1000 to 300000 (1 second to 5 minutes)."},
    {"model_timeout_ms", 1000, 600000,
     "Model timeout must be a whole number of milliseconds from 1000 to 600000 (1 second to 10 minutes)."},
    // A large action limit or session time-out is a choice, not a fault: only their floor is kept.
    {"computer_supervision_max_actions", 1, kNoCeiling,
     "Maximum actions per session must be a whole number of at least 1."},
    {"computer_supervision_session_timeout_ms", 10000, kNoCeiling,
     "Session timeout must be a whole number of milliseconds, at least 10000 (10 seconds)."},
};

constexpr std::string_view kSupervisionModes[] = {"observe_only", "approval_required", "session_trusted",
                                                  "trusted_auto_run"};

// Model names are short words ("qwen2.5:7b-instruct"); a page never sends more.
constexpr size_t kMaxModelNameBytes = 200;
constexpr size_t kMaxAllowlistBytes = 8000;

bool has_control_character(std::string_view text, bool lines_allowed) {
  for (unsigned char c : text) {
    if (lines_allowed && (c == '\n' || c == '\r' || c == '\t')) continue;
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> page_setting_refusal(std::string_view key, std::string_view value) {
  if (is_computer_session_key(key))
    return fmt::format("Setting '{}' changes only through the computer session controls.", key);
  if (!is_page_setting_key(key)) return fmt::format("Setting '{}' cannot be changed here.", key);
  for (const WholeNumberRule& rule : kWholeNumbers) {
    if (rule.key != key) continue;
    auto n = whole_number(value);
    if (!n || *n < rule.min || *n > rule.max) return std::string(rule.refusal);
    return std::nullopt;
  }
  if (key == "default_chat_model" || key == "title_generator_model") {
    if (value.empty() || value.size() > kMaxModelNameBytes || has_control_character(value, false))
      return fmt::format("A model name must be 1 to {} characters on one line.", kMaxModelNameBytes);
  }
  if (key == "computer_supervision_mode") {
    for (std::string_view mode : kSupervisionModes)
      if (mode == value) return std::nullopt;
    return std::string(
        "Supervision mode must be one of observe_only, approval_required, session_trusted, trusted_auto_run.");
  }
  if (key == "computer_supervision_allowlist") {
    if (value.size() > kMaxAllowlistBytes || has_control_character(value, true))
      return fmt::format("The allowed apps list may hold at most {} characters of text.", kMaxAllowlistBytes);
  }
  return std::nullopt;
}

Result<void> save_setting(const DbHandle& db, const std::string& key, const std::string& value) {
  if (auto refusal = page_setting_refusal(key, value)) return fail(ErrorKind::kInvalidInput, *refusal);
  // The stored value is read only while the agent acts: a narrowing save runs even then.
  if (!key.starts_with("computer_supervision_") || !desktop_acting()) return set_setting(db, key, value);
  // Read and written in one transaction, so what was compared is what is replaced; a value that
  // cannot be read could be anything, and waits like a widening.
  const int64_t id = next_id(db);
  bool compared = false;
  auto saved = backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    auto stored = read_setting_on(c, key);
    if (!stored) return fail(stored.error());
    compared = true;
    if (widens_supervision(key, *stored, value)) return fail(ErrorKind::kConflict, kDesktopActingRefusal);
    return set_setting_on(c, id, key, value);
  });
  if (!saved && !compared) return fail(ErrorKind::kConflict, kDesktopActingRefusal);
  return saved;
}

}  // namespace kelvarin
