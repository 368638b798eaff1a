#pragma once
// A file compiled into the program (migrations, the UI bundle).
#include <string_view>

namespace kelvarin {

struct EmbeddedFile {
  std::string_view name;  //!< path relative to the embedded folder, '/'-separated
  std::string_view data;  //!< the file's bytes, unchanged
};

}  // namespace kelvarin
