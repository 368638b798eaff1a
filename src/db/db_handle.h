#pragma once
// The handle every data-access operation takes first: the single-connection pool, the shared id
// generator and this process's run owner. Copies share them.
#include <cstdint>
#include <memory>
#include <optional>

#include "db/run_owner.h"
#include "db/snowflake.h"

namespace kelvarin {

namespace db {
class Pool;  // db/sqlite.h: only data access runs statements
}  // namespace db

struct DbHandle {
  std::shared_ptr<db::Pool> pool;
  std::shared_ptr<db::SnowflakeGenerator> id_generator;
  //! What the runs this process starts are stored with; null when it could not be taken.
  std::shared_ptr<const db::RunOwner> run_owner;
};

//! The owner id runs of this process are stored with, or nullopt.
inline std::optional<int64_t> run_owner_id(const DbHandle& db) {
  return db.run_owner ? std::optional<int64_t>(db.run_owner->id()) : std::nullopt;
}

//! Draws a new row id from the handle's generator. Never touches the database, never fails.
inline int64_t next_id(const DbHandle& db) { return db.id_generator->next(); }

}  // namespace kelvarin
