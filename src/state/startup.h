#pragma once
// Start-up of the program's data: open and migrate the database, seed the settings with the
// installed models, backfill ids and stage the tool runtime. Each call opens its own pool and id
// generator.
#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

Result<DbHandle> init_db();

}  // namespace kelvarin
