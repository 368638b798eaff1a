#pragma once
// The handle every data-access operation takes first: the single-connection pool and the shared
// id generator. Copies share both.
#include <cstdint>
#include <memory>

#include "db/snowflake.h"

namespace kelvarin {

namespace db {
class Pool;  // db/sqlite.h: only data access runs statements
}  // namespace db

struct DbHandle {
  std::shared_ptr<db::Pool> pool;
  std::shared_ptr<db::SnowflakeGenerator> id_generator;
};

//! Draws a new row id from the handle's generator. Never touches the database, never fails.
inline int64_t next_id(const DbHandle& db) { return db.id_generator->next(); }

}  // namespace kelvarin
