#pragma once
// The settings the system reads, with their default values (the texts that steer a request with
// selected artifacts among them), and the seeding that writes the missing ones.
#include <functional>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

struct DefaultSetting {
  const char* key;
  const char* value;  //!< nullptr for the two model keys, which take the seed model
};
//! The twenty keys the system reads, in the order they are written.
const std::vector<DefaultSetting>& default_settings();

//! Writes each of the twenty default settings that has no row (never changes a stored value); the
//! two model keys take `seed_model()`, asked once and only when one of them has no row.
Result<void> seed_default_settings(const DbHandle& db, const std::function<std::string()>& seed_model);

}  // namespace kelvarin
