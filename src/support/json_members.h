#pragma once
// Whether a JSON object has a member of a given kind: what readers of model replies ask of every
// object they weigh.
#include "support/json.h"

namespace kelvarin::json_members {

inline bool has_string(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string();
}
inline bool has_object(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_object();
}
inline bool has_array(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_array();
}

}  // namespace kelvarin::json_members
