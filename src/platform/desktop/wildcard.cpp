/*
 * Compares text with a wildcard pattern in two stages: the pattern is compiled into tokens, which
 * are then run over the text. Both sides are case-folded code points, so one token step covers a
 * whole character, not a byte. A malformed pattern gives no value, which callers must tell apart
 * from false. Wildcards inside the value given to wildcard_contains stay active.
 */
#include "platform/desktop/wildcard.h"

#include <string>
#include <vector>

#include "support/text.h"

namespace kelvarin::desktop {

namespace {

std::u32string folded(std::string_view s) {
  std::u32string out = text::code_points(s);
  for (char32_t& c : out) c = text::fold_case(c);
  return out;
}

struct Token {
  enum Kind { Literal, AnyOne, AnyRun, Set } kind;
  char32_t ch = 0;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

std::optional<std::vector<Token>> compile(const std::u32string& p) {
  std::vector<Token> tokens;
  for (size_t i = 0; i < p.size(); ++i) {
    const char32_t c = p[i];
    // A backtick at the very end has nothing to escape and falls through to a plain literal.
    if (c == U'`' && i + 1 < p.size()) {
      tokens.push_back({Token::Literal, p[++i], {}});
    } else if (c == U'*') {
      tokens.push_back({Token::AnyRun, 0, {}});
    } else if (c == U'?') {
      tokens.push_back({Token::AnyOne, 0, {}});
    } else if (c == U'[') {
      Token set{Token::Set, 0, {}};
      size_t j = i + 1;
      bool closed = false;
      for (; j < p.size(); ++j) {
        // The first unescaped "]" closes the set, so "[]" is an empty set that matches no
        // character.
        if (p[j] == U']') {
          closed = true;
          break;
        }
        char32_t lo = p[j];
        if (lo == U'`' && j + 1 < p.size()) lo = p[++j];
        // A "-" just before "]" is no range: "[a-]" accepts "a" or "-".
        if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
          set.ranges.emplace_back(lo, p[j + 2]);
          j += 2;
        } else {
          set.ranges.emplace_back(lo, lo);
        }
      }
      if (!closed) return std::nullopt;
      tokens.push_back(std::move(set));
      i = j;
    } else {
      tokens.push_back({Token::Literal, c, {}});
    }
  }
  return tokens;
}

bool matches_one(const Token& t, char32_t c) {
  switch (t.kind) {
    case Token::Literal:
      return t.ch == c;
    case Token::AnyOne:
      return true;
    case Token::Set:
      for (auto [lo, hi] : t.ranges) {
        if (c >= lo && c <= hi) return true;
      }
      return false;
    case Token::AnyRun:
      return true;
  }
  return false;
}

}  // namespace

std::optional<bool> wildcard_match(std::string_view text, std::string_view pattern) {
  const auto tokens = compile(folded(pattern));
  if (!tokens) return std::nullopt;
  const std::u32string s = folded(text);
  // Greedy match with backtracking to the last "*".
  size_t si = 0, ti = 0, star_t = std::u32string::npos, star_s = 0;
  while (si < s.size()) {
    if (ti < tokens->size() && (*tokens)[ti].kind == Token::AnyRun) {
      star_t = ti++;
      star_s = si;
    } else if (ti < tokens->size() && matches_one((*tokens)[ti], s[si])) {
      ++ti;
      ++si;
    } else if (star_t != std::u32string::npos) {
      // Lets the last star take one more character and retries. For "*ab" on "aab", "b" fails at
      // the second "a", so matching restarts there and succeeds.
      ti = star_t + 1;
      si = ++star_s;
    } else {
      return false;
    }
  }
  while (ti < tokens->size() && (*tokens)[ti].kind == Token::AnyRun) ++ti;
  // Leftover tokens mean the text ended too early, as with "ab" against "abc".
  return ti == tokens->size();
}

std::optional<bool> wildcard_contains(std::string_view text, std::string_view value) {
  std::string pattern = "*";
  pattern += value;
  pattern += "*";
  return wildcard_match(text, pattern);
}

}  // namespace kelvarin::desktop
