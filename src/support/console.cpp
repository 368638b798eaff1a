#include "support/console.h"

#include <iostream>

namespace kelvarin::console {

bool write(std::string_view text) {
  std::cout << text << std::flush;
  return static_cast<bool>(std::cout);
}

bool line(std::string_view text) {
  std::cout << text << '\n' << std::flush;
  return static_cast<bool>(std::cout);
}

}  // namespace kelvarin::console
