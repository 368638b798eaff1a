#include "state/startup.h"

#include <string>

#include "backend/models.h"
#include "db/default_settings.h"
#include "db/id_backfill.h"
#include "db/open_db.h"
#include "engine/utils/tool_runtime.h"
#include "platform/outside_file.h"
#include "support/log.h"

namespace kelvarin {

Result<DbHandle> init_db() {
  // Before any path from outside is read: those files are the database's alone.
  protect_own_files(database_files());
  auto db = open_db();
  if (!db) return db;

  log::info("🌱 Initializing v10 Database Environment...");
  // The first installed model seeds both model settings; the server is asked only when one of them
  // is missing, so a start over a seeded database sends no request.
  auto first_model = [] {
    const auto models = list_ollama_models();
    return models.empty() ? std::string(kDefaultChatModel) : models.front();
  };
  if (auto r = seed_default_settings(*db, first_model); !r)
    return fail(r.error().with_context("failed to seed or normalize database content"));
  if (auto r = backfill_snowflake_ids(*db); !r)
    return fail(r.error().with_context("failed to seed or normalize database content"));

  log::info("🏗️  Staging tools to runtime environment...");
  if (auto staged = stage_tool_runtime(*db); !staged)
    log::warn("⚠️  Tool runtime staging failed: {}", staged.error().message());

  log::info("✨ Database initialization complete.");
  return db;
}

}  // namespace kelvarin
