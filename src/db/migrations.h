#pragma once
// The embedded migrations and the run that applies them, each once, in ascending version.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "support/error.h"
#include "support/sha2.h"

namespace kelvarin::db {

struct Migration {
  int64_t version;
  std::string description;  //!< file name after the version, '_' read as blank
  std::string sql;
  std::string checksum;  //!< SHA-384 of `sql`, 48 bytes
};

//! The migrations compiled into the program, ascending by version.
const std::vector<Migration>& embedded_migrations();
//! Builds migrations from (file name, text) pairs, e.g. "202603271000_artifacts.sql"; a pair
//! named "<migration's name>.sha384" gives that migration's checksum instead of hashing its text.
std::vector<Migration> migrations_from_files(const std::vector<std::pair<std::string, std::string>>& files);

using kelvarin::sha384;

//! Why a run stopped, so that start-up can recognise the one failure it reconciles.
struct MigrateError {
  enum class Kind { kOther, kModified, kMissing, kDirty, kExecute } kind = Kind::kOther;
  int64_t version = 0;
  Error error;
};

//! Applies the given migrations on the pool's connection.
tl::expected<void, MigrateError> run_migrations(Pool& pool, const std::vector<Migration>& migrations);

}  // namespace kelvarin::db
