#pragma once
// Snowflake ids: milliseconds since 1970 << 22 | machine << 17 | node << 12 | 12-bit sequence.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>

namespace kelvarin::db {

class SnowflakeGenerator {
 public:
  using Clock = std::function<int64_t()>;  //!< wall-clock milliseconds since 1970
  static int64_t system_millis();

  explicit SnowflakeGenerator(int32_t machine_id = 1, int32_t node_id = 1, Clock clock = system_millis);
  ~SnowflakeGenerator();
  SnowflakeGenerator(const SnowflakeGenerator&) = delete;
  SnowflakeGenerator& operator=(const SnowflakeGenerator&) = delete;

  //! Shares the last drawn time and sequence with every other process that names the same file,
  //! so processes writing one database never draw the same id. False when the file cannot be
  //! opened; the generator then stays private to this process.
  bool share_through(const std::filesystem::path& state_file);

  //! Draws one id. Thread-safe; the lock is held for this one draw only.
  int64_t next();
  //! Draws an id that no row will hold: the generator moves on as for next(), but the draw is not
  //! shared with other processes, which cannot meet it in the database (no shared file is written).
  int64_t next_unstored();

 private:
  void advance();
  int64_t compose() const;

  std::mutex mutex_;
  Clock clock_;
  int64_t last_time_;
  uint16_t sequence_ = 0;
  int32_t machine_id_;
  int32_t node_id_;
  int shared_fd_ = -1;
};

}  // namespace kelvarin::db
