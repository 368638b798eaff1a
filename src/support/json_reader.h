#pragma once
// Strict reading of JSON records. The text is first parsed into a `JsonValue` tree that keeps every
// object member in text order (repeated keys included) and where each value stood, then a record
// reader walks the tree with the typed readers below. Errors read like
// "missing field `id` at line 1 column 2"; values that come from an already parsed `Json` carry
// no position.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/json_fwd.h"

namespace kelvarin {

enum class JsonKind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

struct JsonMember;

//! One parsed JSON value. Offsets are byte offsets into the text (npos without a text).
struct JsonValue {
  static constexpr size_t npos = static_cast<size_t>(-1);

  JsonKind kind = JsonKind::Null;
  bool boolean = false;
  int64_t integer = 0;              //!< Integer: a negative literal
  uint64_t unsigned_integer = 0;    //!< Unsigned: a literal without minus
  double number = 0;                //!< Float: a literal with fraction or exponent
  std::string text;                 //!< String
  std::vector<JsonValue> items;     //!< Array
  std::vector<JsonMember> members;  //!< Object, in text order, repeated keys kept
  size_t begin = npos;              //!< first byte of an array or object
  size_t end = npos;                //!< last byte of the value
};

struct JsonMember {
  std::string key;
  size_t key_end = JsonValue::npos;  //!< closing quote of the key
  JsonValue value;
};

//! Where values come from: a text (errors carry line and column) or a parsed value (no position).
class JsonSource {
 public:
  JsonSource() = default;
  explicit JsonSource(std::string_view text) : text_(text), positioned_(true) {}

  bool positioned() const { return positioned_; }
  std::string_view text() const { return text_; }
  //! `message` followed by " at line L column C" for the byte at `offset` (when known).
  Error error_at(std::string message, size_t offset) const;

 private:
  std::string_view text_;
  bool positioned_ = false;
};

//! Parses one JSON value from the start of `text` (leading whitespace allowed). Stops after it:
//! what follows is checked by `expect_end`. Fails on malformed JSON and on nesting beyond 128.
Result<JsonValue> parse_json_value(std::string_view text);
//! Converts an already parsed value; fails only on nesting beyond 128.
Result<JsonValue> json_value_from(const Json& json);
//! Fails with "trailing characters" when anything but whitespace follows `value` in the text.
Result<void> expect_end(const JsonSource& source, const JsonValue& value);

//! "invalid type: <what the value is>, expected <expected>".
Error invalid_type(const JsonSource& source, const JsonValue& value, std::string_view expected);

Result<int64_t> read_i64(const JsonSource& source, const JsonValue& value);
Result<double> read_f64(const JsonSource& source, const JsonValue& value);
Result<std::string> read_string(const JsonSource& source, const JsonValue& value);
Result<std::optional<std::string>> read_optional_string(const JsonSource& source, const JsonValue& value);
Result<std::optional<int64_t>> read_optional_i64(const JsonSource& source, const JsonValue& value);
Result<std::vector<std::string>> read_string_list(const JsonSource& source, const JsonValue& value);
Result<std::vector<int64_t>> read_i64_list(const JsonSource& source, const JsonValue& value);
Result<std::vector<double>> read_f64_list(const JsonSource& source, const JsonValue& value);

//! Reads an array whose every element goes through `read_element`; anything else is an
//! invalid type expecting "a sequence". The first failing element ends the read.
template <typename T>
Result<std::vector<T>> read_list(const JsonSource& source, const JsonValue& value,
                                 const std::function<Result<T>(const JsonValue&)>& read_element) {
  if (value.kind != JsonKind::Array) return tl::unexpected(invalid_type(source, value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.items.size());
  for (const JsonValue& item : value.items) {
    auto element = read_element(item);
    if (!element) return tl::unexpected(std::move(element.error()));
    out.push_back(std::move(*element));
  }
  return out;
}

//! One field of a record, in declaration order.
struct JsonField {
  std::string_view key;
  //! A required field missing from the object form is a "missing field" error; an optional one
  //! is left as it is (absent).
  bool required = true;
  //! Reads the field's value into the record under construction.
  std::function<Result<void>(const JsonValue&)> read;
};

//! A field reader that stores what `reader(source, value)` gives into `field`.
template <typename T, typename Reader>
std::function<Result<void>(const JsonValue&)> json_into(const JsonSource& source, T& field, Reader reader) {
  return [&source, &field, reader](const JsonValue& v) -> Result<void> {
    auto r = reader(source, v);
    if (!r) return tl::unexpected(std::move(r.error()));
    field = std::move(*r);
    return {};
  };
}

//! Reads a record named `name` ("AgentInfo") in its object form (keys matched exactly, unknown
//! keys skipped, a repeated key refused, the first missing required key named) or its array form
//! (the values in field order, exactly as many as fields).
Result<void> read_struct(const JsonSource& source, const JsonValue& value, std::string_view name,
                         std::span<const JsonField> fields);

//! Parses `text` as exactly one value surrounded by whitespace and hands it to `read`.
template <typename T>
Result<T> read_json_text(std::string_view text,
                         const std::function<Result<T>(const JsonSource&, const JsonValue&)>& read) {
  auto value = parse_json_value(text);
  if (!value) return tl::unexpected(std::move(value.error()));
  JsonSource source(text);
  auto record = read(source, *value);
  if (!record) return record;
  if (auto end = expect_end(source, *value); !end) return tl::unexpected(std::move(end.error()));
  return record;
}

//! Compact JSON text of a string value (quotes and escapes, UTF-8 kept as is).
std::string json_quote(std::string_view text);

}  // namespace kelvarin
