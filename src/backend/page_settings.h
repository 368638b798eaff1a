#pragma once
// The one settings write the pages reach: the Settings page's models, limits and time-outs, and
// the Computer page's supervision policy. Session and approval keys change only through the
// session operations (backend/computer_session.h), never here.
#include <string>
#include <string_view>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

//! True for the keys the pages edit.
bool is_page_setting_key(std::string_view key);

//! Stores the value unchanged (no trimming, no range check) when the key is one the pages edit;
//! any other key is refused and nothing is written.
Result<void> save_setting(const DbHandle& db, const std::string& key, const std::string& value);

}  // namespace kelvarin
