#pragma once
// Snowflake ids: milliseconds since 1970 << 22 | machine << 17 | node << 12 | 12-bit sequence.
#include <cstdint>
#include <functional>
#include <mutex>

namespace kelvarin::db {

class SnowflakeGenerator {
 public:
  using Clock = std::function<int64_t()>;  //!< wall-clock milliseconds since 1970
  static int64_t system_millis();

  explicit SnowflakeGenerator(int32_t machine_id = 1, int32_t node_id = 1, Clock clock = system_millis);

  //! Draws one id. Thread-safe; the lock is held for this one draw only.
  int64_t next();

 private:
  std::mutex mutex_;
  Clock clock_;
  int64_t last_time_;
  uint16_t sequence_ = 0;
  int32_t machine_id_;
  int32_t node_id_;
};

}  // namespace kelvarin::db
