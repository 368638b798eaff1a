#include "backend/rows_without_id.h"

#include <iostream>
#include <mutex>
#include <set>
#include <string>

namespace kelvarin::backend {

void warn_rows_without_id(db::Connection& c, std::string_view table) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> warned;
  {
    std::lock_guard lock(mutex);
    if (warned.count(table)) return;
  }
  auto n = c.query_i64("SELECT COUNT(*) FROM " + std::string(table) + " WHERE id IS NULL");
  if (!n || !*n || **n == 0) return;
  std::lock_guard lock(mutex);
  if (!warned.insert(std::string(table)).second) return;
  std::cerr << "⚠️  " << **n << " row(s) of '" << table << "' have no id and are left out.\n" << std::flush;
}

}  // namespace kelvarin::backend
