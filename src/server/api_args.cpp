/*
 * Turns members of a parsed JSON object into typed C++ values, or into an invalid-request failure
 * whose message names the argument. A reader looks its key up, checks the JSON type before
 * converting, and returns either the value or a refusal worded by bad() or too_long(). record()
 * and record_list() hand out further readers with a longer path, so a message from inside a nested
 * object still shows the full place. Readers hold a reference to the JSON and no copy, so the
 * parsed document must outlive them.
 */
#include "server/api_args.h"

#include <fmt/format.h>

#include "support/base64.h"
#include "support/text.h"

namespace kelvarin::server {

// Shared by id() and id_list(), so a single id and a list element accept exactly the same texts.
std::optional<int64_t> id_from_text(std::string_view decimal) { return text::parse_i64(decimal); }

// Matches the bare key without its path, so "step.name" is capped as "name", at 4096 bytes. A key
// that is not listed, such as "prompt", falls through to the long-text cap, so a new short
// argument has to be added to the list to get the small one.
size_t text_cap(std::string_view key) {
  static constexpr std::string_view kShort[] = {
      "name",         "title",        "filename",    "label",        "status",          "language",
      "key",          "domain",       "model",       "kind",         "version",         "tag",
      "trigger_type", "surface_kind", "entity_type", "content_type", "assigned_domain", "job_id",
      "token",        "path",         "file_path"};
  for (std::string_view name : kShort)
    if (key == name) return kNameTextCap;
  if (key == "value") return kSettingTextCap;
  if (key == "code") return kCodeTextCap;
  return kLongTextCap;
}

// path_ already ends in a dot inside a record, so plain joining is enough: "step." and "name" give
// "step.name".
std::string ApiArgs::name(const char* key) const { return path_ + key; }

// A set result means refusal, the reverse of the readers' own results. The size counts bytes, not
// characters, and a value of exactly the cap still passes.
std::optional<tl::unexpected<ApiFailure>> ApiArgs::too_long(const char* key, const std::string& value) const {
  const size_t cap = text_cap(key);
  if (value.size() <= cap) return std::nullopt;
  return api_fail(ApiErrorType::kInvalidRequest,
                  fmt::format("argument '{}' must be at most {} bytes of text", name(key), cap));
}

tl::unexpected<ApiFailure> ApiArgs::bad(const char* key, const char* expected) const {
  return api_fail(ApiErrorType::kInvalidRequest, fmt::format("argument '{}' must be {}", name(key), expected));
}

// An absent key, null and a wrong type get the same refusal, while an empty string is accepted.
// The length is checked through a reference, so an oversized text is refused before it is copied.
ApiRead<std::string> ApiArgs::string(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || !it->is_string()) return bad(key, "a string");
  if (auto refused = too_long(key, it->get_ref<const std::string&>())) return *refused;
  return it->get<std::string>();
}

// Absent and null both succeed with an empty optional, while "" stays a present, empty text.
// Callers therefore test the outer result for refusal first and the inner optional for presence
// second.
ApiRead<std::optional<std::string>> ApiArgs::optional_string(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return bad(key, "a string or null");
  if (auto refused = too_long(key, it->get_ref<const std::string&>())) return *refused;
  return std::optional<std::string>(it->get<std::string>());
}

// A JSON number is refused even when it would fit, because only text carries all 64 bits unharmed.
// Whether a record with this id exists is left to the handler.
ApiRead<int64_t> ApiArgs::id(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || !it->is_string()) return bad(key, "an id as a decimal string");
  auto value = id_from_text(it->get_ref<const std::string&>());
  if (!value) return bad(key, "an id as a decimal string");
  return *value;
}

// Absent and null must be settled here, since id() would refuse both; any other value gets the
// checks and message of id().
ApiRead<std::optional<int64_t>> ApiArgs::optional_id(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return std::optional<int64_t>();
  KELVARIN_READ(value, id(key));
  return std::optional<int64_t>(*value);
}

ApiRead<bool> ApiArgs::boolean(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || !it->is_boolean()) return bad(key, "true or false");
  return it->get<bool>();
}

// The limits appear in the message as soon as one of them is set: a minimum of 1 alone reads "an
// integer from 1 to 9223372036854775807".
ApiRead<int64_t> ApiArgs::integer(const char* key, int64_t min, int64_t max) const {
  const bool bounded = min != std::numeric_limits<int64_t>::min() || max != std::numeric_limits<int64_t>::max();
  const std::string expected = bounded ? fmt::format("an integer from {} to {}", min, max) : "an integer";
  auto it = object_.find(key);
  // nlohmann keeps a literal without minus above INT64_MAX as unsigned; such a value is out of range.
  if (it == object_.end() || !it->is_number_integer()) return bad(key, expected.c_str());
  // Without this test 9223372036854775808 would wrap to the lowest int64_t in the conversion below
  // and pass an unbounded read.
  if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return bad(key, expected.c_str());
  const int64_t value = it->get<int64_t>();
  if (value < min || value > max) return bad(key, expected.c_str());
  return value;
}

// One bad element refuses the whole list. An empty array gives an empty vector, and order and
// duplicates are kept.
ApiRead<std::vector<int64_t>> ApiArgs::id_list(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || !it->is_array()) return bad(key, "a list of ids as decimal strings");
  std::vector<int64_t> out;
  for (const Json& item : *it) {
    auto value = item.is_string() ? id_from_text(item.get_ref<const std::string&>()) : std::nullopt;
    if (!value) return bad(key, "a list of ids as decimal strings");
    out.push_back(*value);
  }
  return out;
}

ApiRead<ApiArgs> ApiArgs::record(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || !it->is_object()) return bad(key, "an object");
  return ApiArgs(*it, name(key) + ".");
}

ApiRead<std::vector<ApiArgs>> ApiArgs::record_list(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || !it->is_array()) return bad(key, "a list of objects");
  std::vector<ApiArgs> out;
  for (size_t i = 0; i < it->size(); ++i) {
    const Json& item = (*it)[i];
    if (!item.is_object()) return bad(key, "a list of objects");
    // The index goes into the path, so a bad "name" in the third element is reported as
    // "steps[2].name".
    out.emplace_back(item, fmt::format("{}[{}].", name(key), i));
  }
  return out;
}

// No text cap applies here; the body limit of the route is what bounds the size. The result is raw
// bytes in a std::string and may contain zero bytes.
ApiRead<std::string> ApiArgs::base64(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || !it->is_string()) return bad(key, "base64 text");
  auto bytes = base64_decode(it->get_ref<const std::string&>());
  if (!bytes) return bad(key, "base64 text");
  return std::move(*bytes);
}

}  // namespace kelvarin::server
