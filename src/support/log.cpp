/*
 * Checks a line's level against one process-wide threshold, then passes it to the installed sink
 * or, when none is set, to standard error. Threshold, lock and sink are statics inside functions,
 * built at first use, so another file's static initializer can already log.
 */
#include "support/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace kelvarin::log {

namespace {

Level level_from_environment() {
  const char* value = std::getenv("KELVARIN_LOG_LEVEL");
  const std::string_view name = value ? value : "";
  if (name == "debug") return Level::kDebug;
  if (name == "warn") return Level::kWarn;
  if (name == "error") return Level::kError;
  return Level::kInfo;
}

std::atomic<Level>& threshold() {
  static std::atomic<Level> value{level_from_environment()};
  return value;
}

// One lock for the sink and the writes, so lines from worker threads never interleave.
std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

Sink& current_sink() {
  static Sink sink;
  return sink;
}

}  // namespace

Level level() { return threshold().load(); }

void set_level(Level level) { threshold().store(level); }

bool enabled(Level level) { return level >= threshold().load(); }

Sink set_sink(Sink sink) {
  std::lock_guard lock(sink_mutex());
  // Swapped under the writers' lock: once this returns, no thread is still inside the old sink.
  return std::exchange(current_sink(), std::move(sink));
}

void write(Level level, std::string_view line) {
  if (!enabled(level)) return;
  std::lock_guard lock(sink_mutex());
  if (current_sink()) {
    // The sink runs with the lock held, so it must not log or call set_sink itself.
    current_sink()(level, line);
    return;
  }
  std::string out(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kelvarin::log
