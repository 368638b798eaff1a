#include "support/console.h"

#include <iostream>

namespace kelvarin::console {

bool write(std::string_view text) {
  std::cout << text << std::flush;
  return static_cast<bool>(std::cout);
}

// The line and its end go out together: a reader of our output may share the pipe with the log.
bool line(std::string_view text) {
  std::string whole(text);
  whole += '\n';
  return write(whole);
}

}  // namespace kelvarin::console
