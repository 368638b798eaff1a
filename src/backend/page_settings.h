#pragma once
// The one settings write the pages reach: the Settings page's models, limits and time-outs, and
// the Computer page's supervision policy. Session and approval keys change only through the
// session operations (backend/computer_session.h), never here.
#include <optional>
#include <string>
#include <string_view>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

//! True for the keys the pages edit.
bool is_page_setting_key(std::string_view key);

//! Why the value may not be stored under the key, or nothing when it may: the one check of the
//! values the pages save. Limits and time-outs are whole numbers within the bounds the pages
//! offer, the supervision mode one of its words, model names and the allowlist bounded texts.
std::optional<std::string> page_setting_refusal(std::string_view key, std::string_view value);

//! Stores the value unchanged (no trimming) when the key is one the pages edit;
//! any other key, or a value `page_setting_refusal` refuses, is refused and nothing is written.
//! A policy save that widens supervision is refused as a conflict while the agent acts on the
//! desktop (backend/computer_session.h).
Result<void> save_setting(const DbHandle& db, const std::string& key, const std::string& value);

}  // namespace kelvarin
