// The pages' settings write: the keys the pages edit are stored as given when their value is of
// the key's kind; session, approval and any other keys are refused and left as they were, and so
// are values a run cannot work with (a negative limit, a 12 ms time-out, an unknown mode, a huge name).
#include <gtest/gtest.h>

#include "backend/page_settings.h"
#include "backend/settings.h"
#include "db/fresh_db_fixture.h"

namespace kelvarin {
namespace {

using PageSettingsTest = testing::FreshDbTest;

// The refusals are compared as whole strings, so a change of wording or of a limit in save_setting
// has to be repeated in these constants.
constexpr const char* kMaxRefusal = "Maximum actions per session must be a whole number of at least 1.";
constexpr const char* kTimeoutRefusal =
    "Session timeout must be a whole number of milliseconds, at least 10000 (10 seconds).";
constexpr const char* kIterationsRefusal = "Maximum tool iterations must be a whole number from 1 to 50.";
constexpr const char* kToolTimeoutRefusal =
    "Tool timeout must be a whole number of milliseconds from 1000 to 300000 (1 second to 5 minutes).";
constexpr const char* kModelTimeoutRefusal =
    "Model timeout must be a whole number of milliseconds from 1000 to 600000 (1 second to 10 minutes).";
// One text covers three faults: an empty name, a name of 201 characters or more, and a name with a
// line break in it.
constexpr const char* kModelRefusal = "A model name must be 1 to 200 characters on one line.";
constexpr const char* kModeRefusal =
    "Supervision mode must be one of observe_only, approval_required, session_trusted, trusted_auto_run.";
constexpr const char* kAllowlistRefusal = "The allowed apps list may hold at most 8000 characters of text.";

// Runs the table against a single database, in order, so a stored value stays in place for the
// rows after it. For example, max_iterations is "50" when "500" is tried, and the check afterwards
// is that it is still "50".
TEST_F(PageSettingsTest, StoresOnlyTheKeysThePagesEdit) {
  auto& db = start();
  struct Case {
    const char* key;
    // A std::string and not a literal, since some rows build their value by length, up to 4 MiB.
    std::string value;
    const char* error;  // nullptr: stored
  };
  // Many rows sit on a limit or just past it: 200 and 201 characters for a model name, 10000 and
  // 9999 ms for the session. Numbers must be plain digits: " 1000 " is refused and not trimmed,
  // "1e5" is refused although it lies in the range as a number, and twenty nines do not fit in 64
  // bits. Keys are matched with their case, so "Default_Chat_Model" counts as unknown. The session
  // and approval keys get a refusal of their own, different from that of an unknown key.
  const Case cases[] = {
      {"default_chat_model", "llama3:8b", nullptr},
      {"default_chat_model", std::string(200, 'm'), nullptr},
      {"default_chat_model", std::string(201, 'm'), kModelRefusal},
      {"default_chat_model", std::string(4 << 20, 'm'), kModelRefusal},
      {"title_generator_model", "", kModelRefusal},
      {"title_generator_model", "qwen\n2", kModelRefusal},
      {"max_iterations", "1", nullptr},
      {"max_iterations", "50", nullptr},
      {"max_iterations", "500", kIterationsRefusal},  // no clamping: refused
      {"max_iterations", "0", kIterationsRefusal},
      {"max_iterations", "-5", kIterationsRefusal},
      {"max_iterations", "many", kIterationsRefusal},
      {"max_iterations", "", kIterationsRefusal},
      {"tool_timeout_ms", "1000", nullptr},
      {"tool_timeout_ms", " 1000 ", kToolTimeoutRefusal},
      {"tool_timeout_ms", "12", kToolTimeoutRefusal},
      {"tool_timeout_ms", "300001", kToolTimeoutRefusal},
      {"model_timeout_ms", "90000", nullptr},
      {"model_timeout_ms", "600000", nullptr},
      {"model_timeout_ms", "999", kModelTimeoutRefusal},
      {"model_timeout_ms", "1e5", kModelTimeoutRefusal},
      {"computer_supervision_mode", "approval_required", nullptr},
      {"computer_supervision_mode", "yolo", kModeRefusal},
      {"computer_supervision_mode", "", kModeRefusal},
      {"computer_supervision_allowlist", std::string(8001, 'a'), kAllowlistRefusal},
      {"computer_supervision_mode", "trusted_auto_run", nullptr},
      {"computer_supervision_max_actions", "3", nullptr},
      {"computer_supervision_session_timeout_ms", "10000", nullptr},
      {"computer_supervision_allowlist", "gedit\r\ncalc", nullptr},
      // Values that would switch the action limit or the time-out off are refused.
      {"computer_supervision_max_actions", "1", nullptr},
      {"computer_supervision_max_actions", "0", kMaxRefusal},
      {"computer_supervision_max_actions", "-5", kMaxRefusal},
      {"computer_supervision_max_actions", "", kMaxRefusal},
      {"computer_supervision_max_actions", "2.5", kMaxRefusal},
      {"computer_supervision_max_actions", "ten", kMaxRefusal},
      {"computer_supervision_max_actions", "99999999999999999999", kMaxRefusal},
      {"computer_supervision_session_timeout_ms", "9999", kTimeoutRefusal},
      {"computer_supervision_session_timeout_ms", "", kTimeoutRefusal},
      {"computer_supervision_session_timeout_ms", " 60000", kTimeoutRefusal},
      {"computer_supervision_session_timeout_ms", "600000", nullptr},
      {"computer_session_state", "trusted_session",
       "Setting 'computer_session_state' changes only through the computer session controls."},
      {"computer_approval_state", "approved_once",
       "Setting 'computer_approval_state' changes only through the computer session controls."},
      {"computer_pending_token", "1",
       "Setting 'computer_pending_token' changes only through the computer session controls."},
      {"computer_session_action_count", "0",
       "Setting 'computer_session_action_count' changes only through the computer session controls."},
      {"artifact_routing_hint", "x", "Setting 'artifact_routing_hint' cannot be changed here."},
      {"Default_Chat_Model", "x", "Setting 'Default_Chat_Model' cannot be changed here."},
      {"", "x", "Setting '' cannot be changed here."},
  };
  for (const auto& c : cases) {
    // Read before the write, because a refused key may already hold a value from an earlier row or
    // from the fresh database. Comparing with an empty string instead would fail for those.
    const std::string before = get_setting(db, c.key);
    auto r = save_setting(db, c.key, c.value);
    if (!c.error) {
      // The value is cut to 20 characters so that a failure does not print megabytes. ASSERT ends
      // the whole test here, so later rows do not run on a state they do not expect.
      ASSERT_TRUE(r) << c.key << "=" << c.value.substr(0, 20) << ": " << r.error().to_string();
      // Stored means unchanged: the allowlist "gedit\r\ncalc" must come back with its carriage
      // return, not tidied into another form.
      EXPECT_EQ(get_setting(db, c.key), c.value) << c.key;
    } else {
      ASSERT_FALSE(r) << c.key << "=" << c.value.substr(0, 20);
      EXPECT_EQ(r.error().to_string(), c.error);
      // Each refusal has the same kind, whatever its text, so callers can tell bad input from a
      // database failure without reading the message.
      EXPECT_EQ(r.error().kind(), ErrorKind::kInvalidInput);
      // A refusal must leave no trace. A check made after the write would still return the right
      // error, and this line is what would catch it.
      EXPECT_EQ(get_setting(db, c.key), before) << c.key;
    }
  }
}

}  // namespace
}  // namespace kelvarin
