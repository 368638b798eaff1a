// The pages' settings write: the keys the pages edit are stored as given; session, approval and
// any other keys are refused and left as they were.
#include <gtest/gtest.h>

#include "backend/page_settings.h"
#include "backend/settings.h"
#include "db/fresh_db_fixture.h"

namespace kelvarin {
namespace {

using PageSettingsTest = testing::FreshDbTest;

TEST_F(PageSettingsTest, StoresOnlyTheKeysThePagesEdit) {
  auto& db = start();
  struct Case {
    const char* key;
    const char* value;
    const char* error;  // nullptr: stored
  };
  const Case cases[] = {
      {"default_chat_model", "llama3:8b", nullptr},
      {"title_generator_model", "", nullptr},
      {"max_iterations", "500", nullptr},  // no clamping
      {"tool_timeout_ms", " 1000 ", nullptr},
      {"model_timeout_ms", "90000", nullptr},
      {"computer_supervision_mode", "trusted_auto_run", nullptr},
      {"computer_supervision_max_actions", "3", nullptr},
      {"computer_supervision_session_timeout_ms", "10000", nullptr},
      {"computer_supervision_allowlist", "gedit\r\ncalc", nullptr},
      {"computer_session_state", "trusted_session",
       "Setting 'computer_session_state' changes only through the computer session controls."},
      {"computer_approval_state", "approved_once",
       "Setting 'computer_approval_state' changes only through the computer session controls."},
      {"computer_pending_token", "1", "Setting 'computer_pending_token' changes only through the computer session controls."},
      {"computer_session_action_count", "0",
       "Setting 'computer_session_action_count' changes only through the computer session controls."},
      {"artifact_routing_hint", "x", "Setting 'artifact_routing_hint' cannot be changed here."},
      {"Default_Chat_Model", "x", "Setting 'Default_Chat_Model' cannot be changed here."},
      {"", "x", "Setting '' cannot be changed here."},
  };
  for (const auto& c : cases) {
    const std::string before = get_setting(db, c.key);
    auto r = save_setting(db, c.key, c.value);
    if (!c.error) {
      ASSERT_TRUE(r) << c.key << ": " << r.error().to_string();
      EXPECT_EQ(get_setting(db, c.key), c.value) << c.key;
    } else {
      ASSERT_FALSE(r) << c.key;
      EXPECT_EQ(r.error().to_string(), c.error);
      EXPECT_EQ(get_setting(db, c.key), before) << c.key;
    }
  }
}

}  // namespace
}  // namespace kelvarin
