#pragma once
// The how-to shown instead of a model step's error when the local model server is unreachable.
#include <optional>
#include <string>
#include <string_view>

namespace kelvarin {

//! The guide when the text names the model server or a connection failure; nothing otherwise.
//! Callers pass the error text of a failed model call, never a successful reply.
std::optional<std::string> model_backend_unavailable_guide(std::string_view text);
//! The guide text itself.
std::string model_backend_guide_text();

}  // namespace kelvarin
