#pragma once
// Strict readers of an operation's named arguments. 64-bit ids arrive as decimal strings, since
// JavaScript numbers lose precision past 2^53; plain integers (counts, orders, priorities) arrive
// as JSON integers. A record argument is read with the same readers, and its errors name the
// whole path ("argument 'step.name' must be a string"). Handlers read each argument with
// KELVARIN_READ, in the order they check them: the first refusal is the answer.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/api_error.h"
#include "support/json.h"

//! `auto var = expr;` for an ApiRead, returning its refusal from the enclosing function when it
//! failed; that function returns an ApiResult or any ApiRead.
#define KELVARIN_READ(var, expr) \
  auto var = (expr);             \
  if (!var) return tl::unexpected(var.error())

namespace kelvarin::server {

template <typename T>
using ApiRead = tl::expected<T, ApiFailure>;

//! The most bytes a text argument may hold, by its name: names and titles, settings values, code,
//! and prompts and other long texts (the default). Far past any real use; past it is a 400, so
//! that no field can fill the database or every later answer that carries it.
inline constexpr size_t kNameTextCap = 4 * 1024;
inline constexpr size_t kSettingTextCap = 64 * 1024;
inline constexpr size_t kCodeTextCap = 2 * 1024 * 1024;
inline constexpr size_t kLongTextCap = 1024 * 1024;
//! The cap of the text argument `key` (the last part of its name).
size_t text_cap(std::string_view key);

class ApiArgs {
 public:
  explicit ApiArgs(const Json& object, std::string path = {}) : object_(object), path_(std::move(path)) {}

  ApiRead<std::string> string(const char* key) const;
  ApiRead<std::optional<std::string>> optional_string(const char* key) const;
  ApiRead<int64_t> id(const char* key) const;
  ApiRead<std::optional<int64_t>> optional_id(const char* key) const;
  ApiRead<bool> boolean(const char* key) const;
  //! A JSON integer within [min, max]; a fraction, a numeric text or a boolean is refused.
  ApiRead<int64_t> integer(const char* key, int64_t min = std::numeric_limits<int64_t>::min(),
                           int64_t max = std::numeric_limits<int64_t>::max()) const;
  //! An array of ids as decimal strings.
  ApiRead<std::vector<int64_t>> id_list(const char* key) const;
  //! A nested object, read with these same readers.
  ApiRead<ApiArgs> record(const char* key) const;
  //! An array of objects; each element's errors name its index ("steps[2].name").
  ApiRead<std::vector<ApiArgs>> record_list(const char* key) const;
  //! Standard base64 text (padding required, no line breaks) decoded to its bytes.
  ApiRead<std::string> base64(const char* key) const;

  const Json& json() const { return object_; }

 private:
  std::string name(const char* key) const;
  tl::unexpected<ApiFailure> bad(const char* key, const char* expected) const;
  //! The refusal of a text past its cap, or nothing.
  std::optional<tl::unexpected<ApiFailure>> too_long(const char* key, const std::string& value) const;

  const Json& object_;
  std::string path_;  //!< "" at the top; "step." inside a record
};

//! An id as the API writes it: decimal text.
inline Json id_to_json(int64_t id) { return std::to_string(id); }
inline Json id_to_json(const std::optional<int64_t>& id) { return id ? id_to_json(*id) : Json(); }
//! Reads decimal text ("[+-]digits", within 64 bits); nullopt otherwise.
std::optional<int64_t> id_from_text(std::string_view text);

}  // namespace kelvarin::server
