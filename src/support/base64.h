// Standard base64 (RFC 4648 alphabet, with padding): images sent to the model, uploads read from the API.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvarin {

std::string base64_encode(std::string_view bytes);
//! Decodes standard base64 with padding; nullopt for any other character or a bad length.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace kelvarin
