#include "db/snowflake.h"

#include <chrono>

namespace kelvarin::db {

int64_t SnowflakeGenerator::system_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

SnowflakeGenerator::SnowflakeGenerator(int32_t machine_id, int32_t node_id, Clock clock)
    : clock_(std::move(clock)), last_time_(clock_()), machine_id_(machine_id), node_id_(node_id) {}

int64_t SnowflakeGenerator::next() {
  std::lock_guard lock(mutex_);
  sequence_ = static_cast<uint16_t>((sequence_ + 1) % 4096);
  // A clock that goes back must never repeat an id: keep counting in the last millisecond.
  const int64_t now = clock_();
  if (now > last_time_) {
    last_time_ = now;
    sequence_ = 0;
  } else if (sequence_ == 0) {
    // The 4096 ids of this millisecond are spent: wait for the clock to move on. A frozen or
    // backward clock cannot be waited out, so then the id moves into the next millisecond.
    int64_t t = clock_();
    for (int spins = 0; t <= last_time_ && spins < 100000; ++spins) {
      __builtin_ia32_pause();
      t = clock_();
    }
    last_time_ = t > last_time_ ? t : last_time_ + 1;
  }
  return (last_time_ << 22) | (static_cast<int64_t>(machine_id_) << 17) | (static_cast<int64_t>(node_id_) << 12) |
         static_cast<int64_t>(sequence_);
}

}  // namespace kelvarin::db
