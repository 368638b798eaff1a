#pragma once
// Compact JSON text appended straight to a buffer, byte for byte what support/json.h's
// to_compact writes for the same value, for answers written without building a tree first.
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvarin {

//! `text` as a JSON string: quoted, escaped as to_compact escapes it (invalid UTF-8 replaced).
void append_json_string(std::string& out, std::string_view text);

//! A 64-bit id the way the API sends ids: a decimal string.
void append_json_id(std::string& out, int64_t id);

}  // namespace kelvarin
