/*
 * Marks the inline scripts of an HTML text with a nonce in a single pass, without building a
 * document tree. with_script_nonce goes from one '<' to the next, asks read_open_tag where a
 * script tag ends and whether it names a src, then jumps to the script's closing tag. `copied`
 * marks how much of the input is already in the output, so wherever the scan stops, the rest goes
 * out unchanged.
 */
#include "server/script_nonce.h"

#include "server/access.h"

namespace kelvarin::server {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Where `needle` (lower case) starts at or after `from`, compared without case.
size_t find_nocase(std::string_view text, std::string_view needle, size_t from) {
  for (size_t at = from; at + needle.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < needle.size() && lower(text[at + i]) == needle[i]) ++i;
    if (i == needle.size()) return at;
  }
  return std::string_view::npos;
}

struct OpenTag {
  size_t end = std::string_view::npos;  //!< just past its '>'
  bool has_src = false;
};

// The attributes of the tag whose name ends at `from`, as the HTML tokenizer reads them.
OpenTag read_open_tag(std::string_view html, size_t from) {
  OpenTag tag;
  size_t i = from;
  while (i < html.size()) {
    while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    const size_t name_start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
    std::string name;
    for (size_t k = name_start; k < i; ++k) name += lower(html[k]);
    if (name == "src") tag.has_src = true;
    while (i < html.size() && is_space(html[i])) ++i;
    if (i >= html.size() || html[i] != '=') continue;
    ++i;
    while (i < html.size() && is_space(html[i])) ++i;
    if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
      // A '>' inside quotes does not end the tag. An unclosed quote runs to the end of the input
      // and leaves `end` at npos, which makes with_script_nonce stop there.
      const size_t close = html.find(html[i], i + 1);
      i = close == std::string_view::npos ? html.size() : close + 1;
    } else {
      while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
    }
  }
  return tag;
}

}  // namespace

std::string draw_script_nonce() { return make_access_token(); }

std::string with_script_nonce(std::string_view html, std::string_view nonce) {
  std::string out;
  out.reserve(html.size() + 64);
  size_t copied = 0;
  size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    if (html.substr(at, 4) == "<!--") {
      const size_t close = html.find("-->", at + 4);
      if (close == std::string_view::npos) break;
      at = close + 3;
      continue;
    }
    // Seven is the length of "<script". The character after it must end the name, so a tag named
    // "scripts" is passed over.
    const size_t name_end = at + 7;
    if (find_nocase(html.substr(at, 7), "<script", 0) != 0 || name_end >= html.size() ||
        !(is_space(html[name_end]) || html[name_end] == '>' || html[name_end] == '/')) {
      ++at;
      continue;
    }
    const OpenTag tag = read_open_tag(html, name_end);
    if (tag.end == std::string_view::npos) break;
    if (!tag.has_src) {
      // Copies up to and including the tag name, so the nonce lands before the first attribute. It
      // is written as given and must hold no double quote.
      out.append(html.substr(copied, name_end - copied));
      out += " nonce=\"";
      out.append(nonce);
      out += '"';
      copied = name_end;
    }
    // The script's text is not markup: a "<script" inside it opens nothing.
    const size_t close = find_nocase(html, "</script", tag.end);
    if (close == std::string_view::npos) break;
    at = close + 8;
  }
  out.append(html.substr(copied));
  return out;
}

}  // namespace kelvarin::server
