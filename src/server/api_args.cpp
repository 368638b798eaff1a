#include "server/api_args.h"

#include "support/text.h"

namespace kelvarin::server {

namespace {

tl::unexpected<ApiFailure> bad(const char* key, const char* expected) {
  return api_fail(ApiErrorType::kInvalidRequest, std::string("argument '") + key + "' must be " + expected);
}

}  // namespace

std::optional<int64_t> id_from_text(std::string_view decimal) { return text::parse_i64(decimal); }

tl::expected<std::string, ApiFailure> ApiArgs::string(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || !it->is_string()) return bad(key, "a string");
  return it->get<std::string>();
}

tl::expected<std::optional<std::string>, ApiFailure> ApiArgs::optional_string(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return bad(key, "a string or null");
  return std::optional<std::string>(it->get<std::string>());
}

tl::expected<int64_t, ApiFailure> ApiArgs::id(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || !it->is_string()) return bad(key, "an id as a decimal string");
  auto value = id_from_text(it->get_ref<const std::string&>());
  if (!value) return bad(key, "an id as a decimal string");
  return *value;
}

tl::expected<std::optional<int64_t>, ApiFailure> ApiArgs::optional_id(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return std::optional<int64_t>();
  auto value = id(key);
  if (!value) return tl::unexpected(value.error());
  return std::optional<int64_t>(*value);
}

tl::expected<bool, ApiFailure> ApiArgs::boolean(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end() || !it->is_boolean()) return bad(key, "true or false");
  return it->get<bool>();
}

}  // namespace kelvarin::server
