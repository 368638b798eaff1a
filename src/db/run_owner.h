#pragma once
// Which process runs a run. Each process that opens the database takes an id no process has had
// and holds a lock on the byte at that offset of the owners file for as long as it lives; a run
// row names that id. The lock goes with the process however it ends, and an id is never drawn
// twice, so a process that reused a dead one's pid can never pass for it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kelvarin::db {

class RunOwner {
 public:
  //! Takes the lock for an id `draw` gives (another id when that byte is taken) in `file`. Null
  //! when the file cannot be opened or locked: the process's runs then name no owner and read
  //! as ended to the next start-up, as they did before owners were kept.
  static std::shared_ptr<const RunOwner> hold(const std::string& file, const std::function<int64_t()>& draw);
  ~RunOwner();
  RunOwner(const RunOwner&) = delete;
  RunOwner& operator=(const RunOwner&) = delete;

  int64_t id() const { return id_; }

 private:
  RunOwner(int fd, int64_t id) : fd_(fd), id_(id) {}
  int fd_;
  int64_t id_;
};

//! Whether some process still holds `owner`'s lock in `file` (this one included). False when the
//! file cannot be read: nothing can hold a lock in it then.
bool run_owner_alive(const std::string& file, int64_t owner);

}  // namespace kelvarin::db
