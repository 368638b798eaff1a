/*
 * Counts a table's rows with a NULL id and logs the number, with a mutex-guarded set of the tables
 * already reported.
 */
#include "backend/rows_without_id.h"

#include <mutex>
#include <set>
#include <string>

#include "support/log.h"

namespace kelvarin::backend {

void warn_rows_without_id(db::Connection& c, std::string_view table) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> warned;
  {
    std::lock_guard lock(mutex);
    if (warned.count(table)) return;
  }
  auto n = c.query_i64("SELECT COUNT(*) FROM " + std::string(table) + " WHERE id IS NULL");
  // A failed or zero count is not remembered, so the next call counts again.
  if (!n || !*n || **n == 0) return;
  // The query ran unlocked, so two threads may both get here; the insert lets one of them log.
  std::lock_guard lock(mutex);
  if (!warned.insert(std::string(table)).second) return;
  log::warn("⚠️  {} row(s) of '{}' have no id and are left out.", **n, table);
}

}  // namespace kelvarin::backend
