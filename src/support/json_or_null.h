#pragma once
// An optional written as its value or as null, as every record writer answers a field it lacks.
#include <optional>

#include "support/json.h"

namespace kelvarin {

template <typename T>
Json json_or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace kelvarin
