#pragma once
// Small helpers of the page handlers: answer a write or a list, read the fields catalogue records
// share.
#include <string>
#include <string_view>
#include <vector>

#include "server/api/record_json.h"
#include "server/api_args.h"
#include "server/api_error.h"
#include "support/error.h"
#include "support/text.h"

namespace kelvarin::server {

//! {"ok": true}, or the operation's error.
inline ApiResult api_done(const Result<void>& result) {
  if (!result) return api_fail(result.error());
  return Json{{"ok", true}};
}

//! The rows as a JSON array, or the read's error.
template <typename T>
ApiResult api_rows(const Result<std::vector<T>>& rows) {
  if (!rows) return api_fail(rows.error());
  return to_json(*rows);
}

//! A name a list shows, of a `kind` of record ("tool"): never blank, which would show as an empty
//! row; the refusal says so in the page's words.
inline ApiRead<std::string> shown_name(const ApiArgs& r, const char* key, std::string_view kind) {
  KELVARIN_READ(name, r.string(key));
  if (text::is_blank(*name))
    return api_fail(ApiErrorType::kInvalidRequest, "Give the " + std::string(kind) + " a name before saving.");
  return std::move(*name);
}

//! The fields supervisors and planners share: name (never blank) and domain (texts), description,
//! instructions, model, version and code (texts or null); and the id when `with_id`.
template <typename Record>
ApiRead<Record> read_catalogue_fields(const ApiArgs& r, bool with_id, std::string_view kind) {
  Record out;
  if (with_id) {
    KELVARIN_READ(id, r.id("id"));
    out.id = *id;
  }
  KELVARIN_READ(name, shown_name(r, "name", kind));
  KELVARIN_READ(domain, r.string("domain"));
  KELVARIN_READ(description, r.optional_string("description"));
  KELVARIN_READ(instructions, r.optional_string("instructions"));
  KELVARIN_READ(model, r.optional_string("model"));
  KELVARIN_READ(version, r.optional_string("version"));
  KELVARIN_READ(code, r.optional_string("code"));
  out.name = *name;
  out.domain = *domain;
  out.description = *description;
  out.instructions = *instructions;
  out.model = *model;
  out.version = *version;
  out.code = *code;
  return out;
}

}  // namespace kelvarin::server
