#pragma once
// Rows whose key is NULL cannot be addressed: listings leave them out, and say so once.
#include <string_view>

#include "db/sqlite.h"

namespace kelvarin::backend {

//! Prints one warning per table and process when `table` (a fixed name, never input) holds rows
//! with a NULL id; never fails.
void warn_rows_without_id(db::Connection& c, std::string_view table);

}  // namespace kelvarin::backend
