#pragma once
// The one byte range a GET of a stored body may ask for (Range: bytes=...). Several ranges, other
// units and malformed values are ignored, as HTTP lets a server do: the whole body goes out.
#include <cstddef>
#include <string_view>

namespace kelvarin::server {

struct ByteRange {
  enum class Kind {
    kWhole,          //!< no range, or one to ignore: 200 with the whole body
    kPart,           //!< 206 with bytes first..last
    kUnsatisfiable,  //!< 416: the range starts at or past the end
  };
  Kind kind = Kind::kWhole;
  size_t first = 0;
  size_t last = 0;  //!< inclusive, clipped to the body's last byte
};

//! What a Range field asks of a body of `size` bytes.
ByteRange read_byte_range(std::string_view field, size_t size);

}  // namespace kelvarin::server
