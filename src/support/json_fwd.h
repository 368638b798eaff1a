#pragma once
// The program's JSON type, declared without nlohmann's whole header (support/json.h defines it).
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace kelvarin {

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class JsonObjectMap;

//! Objects keep their members in insertion order and find keys by hash (support/json_object.h).
using Json = nlohmann::basic_json<JsonObjectMap>;

}  // namespace kelvarin
