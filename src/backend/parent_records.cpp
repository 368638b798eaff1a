/*
 * Checks that a parent record exists by mapping its kind to a lookup statement and a word for the
 * error, then running both through backend::require on the pool's connection.
 */
#include "backend/parent_records.h"

#include <string_view>

#include "backend/query.h"

namespace kelvarin {

namespace {

struct Lookup {
  std::string_view kind;
  std::string_view sql;
};

Lookup lookup(ParentKind kind) {
  // There is no default label, so a compiler can warn when a new ParentKind has no case here.
  switch (kind) {
    case ParentKind::kConversation:
      return {"conversation", "SELECT 1 FROM conversations WHERE id = ?"};
    case ParentKind::kExecutionRun:
      return {"run", "SELECT 1 FROM execution_runs WHERE id = ?"};
    case ParentKind::kAgent:
      return {"agent", "SELECT 1 FROM agents WHERE id = ?"};
    case ParentKind::kTool:
      return {"tool", "SELECT 1 FROM tools WHERE id = ?"};
    case ParentKind::kWorkflow:
      return {"workflow", "SELECT 1 FROM workflows WHERE id = ?"};
    case ParentKind::kSupervisor:
      return {"supervisor", "SELECT 1 FROM supervisors WHERE id = ?"};
    case ParentKind::kArtifact:
      return {"artifact", "SELECT 1 FROM artifacts WHERE id = ?"};
  }
  return {"record", "SELECT 0"};
}

}  // namespace

Result<void> require_record(const DbHandle& db, ParentKind kind, int64_t id) {
  const Lookup l = lookup(kind);
  // The views in `l` point at string literals, so they stay valid throughout the call.
  return db.pool->with([&](db::Connection& c) { return backend::require(c, l.sql, l.kind, id); });
}

}  // namespace kelvarin
