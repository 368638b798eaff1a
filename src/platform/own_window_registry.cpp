/*
 * Keeps a process-wide list of nonzero window ids, without duplicates and in order of
 * registration, behind one mutex.
 */
#include "platform/own_window_registry.h"

#include <mutex>
#include <vector>

namespace kelvarin {

namespace {

// Like the list below, built on first use, so a call made during another file's static
// initialization still finds it ready.
std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::vector<unsigned long>& ids() {
  static std::vector<unsigned long> list;
  return list;
}

}  // namespace

void register_own_window(unsigned long xid) {
  if (xid == 0) return;
  std::lock_guard guard(lock());
  for (unsigned long id : ids())
    if (id == xid) return;
  ids().push_back(xid);
}

void unregister_own_window(unsigned long xid) {
  std::lock_guard guard(lock());
  std::erase(ids(), xid);
}

std::string own_window_ids() {
  std::lock_guard guard(lock());
  std::string out;
  for (unsigned long id : ids()) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}

}  // namespace kelvarin
