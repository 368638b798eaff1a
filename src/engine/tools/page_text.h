#pragma once
// Plain text out of fetched web pages, for the language model.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvarin {

//! Decodes &amp; &lt; &gt; &quot; &#39; and &nbsp; (as a plain blank), in that order; nothing else.
std::string decode_html_entities(std::string_view text);
//! Drops scripts, styles, comments and tags, decodes entities and folds white space into single blanks.
std::string html_to_text(std::string_view html);
//! The cleaned text of the first title element, or nothing when there is none or it is blank.
std::optional<std::string> extract_html_title(std::string_view html);
//! The first `max_chars` characters followed by "..." when the text is longer, else the text itself.
std::string truncate_chars(std::string text, size_t max_chars);

}  // namespace kelvarin
