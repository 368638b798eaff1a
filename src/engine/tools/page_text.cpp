/*
 * Reduces HTML to one line of readable text by replacing patterns in a fixed order, without
 * building a document tree. html_to_text does the main work, and extract_html_title runs the
 * inside of the title element through it as well.
 */
#include "engine/tools/page_text.h"

#include "support/regex.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// Built once: the patterns are fixed, so a failure to compile is a programming error.
struct PagePatterns {
  // The lazy `.*?` stops at the first closing tag, so text between two scripts is kept.
  Regex script = Regex::must("(?is)<script[^>]*>.*?</script>");
  Regex style = Regex::must("(?is)<style[^>]*>.*?</style>");
  Regex comment = Regex::must("(?is)<!--.*?-->");
  Regex tag = Regex::must("(?is)<[^>]+>");
  Regex spaces = Regex::must("\\s+");
  Regex title = Regex::must("(?is)<title[^>]*>(.*?)</title>");
};

const PagePatterns& patterns() {
  static const PagePatterns p;
  return p;
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string out = text::replace_all(text, "&amp;", "&");
  out = text::replace_all(out, "&lt;", "<");
  out = text::replace_all(out, "&gt;", ">");
  out = text::replace_all(out, "&quot;", "\"");
  out = text::replace_all(out, "&#39;", "'");
  return text::replace_all(out, "&nbsp;", " ");
}

std::string html_to_text(std::string_view html) {
  const auto& p = patterns();
  // Scripts and styles go before the general tag pattern, which would remove their tags but leave
  // the code between them as text.
  std::string s = p.script.replace_all(html, " ");
  s = p.style.replace_all(s, " ");
  s = p.comment.replace_all(s, " ");
  s = p.tag.replace_all(s, " ");
  // Decoding follows tag removal, so an escaped "&lt;b&gt;" survives as the visible text "<b>".
  s = decode_html_entities(s);
  s = text::trim(s);
  return p.spaces.replace_all(s, " ");
}

std::optional<std::string> extract_html_title(std::string_view html) {
  auto m = patterns().title.find(html);
  if (!m) return std::nullopt;
  std::string title = html_to_text(m->str(1));
  if (title.empty()) return std::nullopt;
  return title;
}

std::string truncate_chars(std::string text, size_t max_chars) {
  if (text::char_count(text) <= max_chars) return text;
  // The dots come on top of the limit: with 10 the result has 13 characters.
  return text::take_chars(text, max_chars) + "...";
}

}  // namespace kelvarin
