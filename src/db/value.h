#pragma once
// The value bound to a statement parameter, apart from the connection so that the headers of data
// access can name it without handing the connection class to their callers.
#include <cstdint>
#include <string>
#include <variant>

namespace kelvarin::db {

struct Blob {
  std::string bytes;
};
struct Null {};
//! A value bound to a statement parameter.
using Value = std::variant<Null, int64_t, double, std::string, Blob>;

}  // namespace kelvarin::db
