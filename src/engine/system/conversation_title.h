#pragma once
// A conversation's title from the title model's reply: small models quote it, add a second line
// of explanation, think aloud first, or run on for megabytes; the list shows every title on every
// refresh, so only a short line is kept.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvarin {

//! The most bytes of a generated title: far past the few words asked for, and well within what
//! the API takes for a title typed by hand.
inline constexpr size_t kTitleMaxBytes = 200;

//! The reply's answer (reasoning out, cleaned as model output is; a title sent as JSON read for its
//! words), its first line with text that is no reasoning (a lead-in ending in ":" or a sentence of
//! many words; any Unicode line break ends a line, other control characters become spaces),
//! without the quotes around it (of a line of quoted copies, the first), cut to `kTitleMaxBytes`
//! on a character boundary. Nothing when no letter or digit is left or the reply is a tool call or
//! an API response instead of a title.
std::optional<std::string> title_from_reply(std::string_view reply);

}  // namespace kelvarin
