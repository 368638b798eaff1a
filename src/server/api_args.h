#pragma once
// Strict readers of an operation's named arguments. 64-bit ids arrive as decimal strings, since
// JavaScript numbers lose precision past 2^53.
#include <cstdint>
#include <optional>
#include <string>

#include "server/api_error.h"
#include "support/json.h"

namespace kelvarin::server {

class ApiArgs {
 public:
  explicit ApiArgs(const Json& object) : object_(object) {}

  tl::expected<std::string, ApiFailure> string(const char* key) const;
  tl::expected<std::optional<std::string>, ApiFailure> optional_string(const char* key) const;
  tl::expected<int64_t, ApiFailure> id(const char* key) const;
  tl::expected<std::optional<int64_t>, ApiFailure> optional_id(const char* key) const;
  tl::expected<bool, ApiFailure> boolean(const char* key) const;

  const Json& json() const { return object_; }

 private:
  const Json& object_;
};

//! An id as the API writes it: decimal text.
inline Json id_to_json(int64_t id) { return std::to_string(id); }
//! Reads decimal text ("[+-]digits", within 64 bits); nullopt otherwise.
std::optional<int64_t> id_from_text(std::string_view text);

}  // namespace kelvarin::server
