/*
 * Counts open brackets in one pass and gives up at the first one too deep.
 */
#include "support/json_depth.h"

#include "support/json_scan.h"

namespace kelvarin {

bool json_depth_within(std::string_view text, size_t max_depth) {
  size_t depth = 0;
  JsonStringWalk walk;
  for (const char c : text) {
    if (!walk.structural(c)) continue;
    if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The guard above keeps stray closers from wrapping the count.
      --depth;
    }
  }
  return true;
}

}  // namespace kelvarin
