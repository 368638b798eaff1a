/*
 * Compiles patterns with PCRE2 and runs them over a subject, reporting matches as byte offsets.
 * find looks once; find_all and replace_all go through for_each_match, which repeats match_at and
 * lets next_start choose where to resume. Copies of a Regex share the compiled code, which does
 * not change after compile, while each search makes its own match block. A match holds only a view
 * of its subject, so the subject must outlive it.
 */
#include "support/regex.h"

#include <pcre2.h>

#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "support/utf8.h"

namespace kelvarin {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  ~Impl() { pcre2_code_free(code); }
};

std::string RegexMatch::str(size_t group) const {
  // A group that took no part and a number beyond the last group both give an empty string, just
  // like a group that matched empty text; matched() tells the difference.
  if (!matched(group)) return {};
  return std::string(subject.substr(groups[group].first, groups[group].second - groups[group].first));
}

Result<Regex> Regex::compile(std::string_view pattern, unsigned flags) {
  // With PCRE2_MATCH_INVALID_UTF, broken bytes in a subject do not make the search fail; they just
  // never match. The pattern itself must still be valid UTF-8.
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags & kCaseless) options |= PCRE2_CASELESS;
  if (flags & kMultiline) options |= PCRE2_MULTILINE;
  if (flags & kDotAll) options |= PCRE2_DOTALL;
  if (flags & kExtended) options |= PCRE2_EXTENDED;
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    return fail(fmt::format("regex parse error at {}: {}", offset, reinterpret_cast<const char*>(buf)));
  }
  // The result can be ignored: where JIT is not available, pcre2_match interprets the pattern
  // instead.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  auto impl = std::make_shared<Impl>();
  impl->code = code;
  Regex r;
  r.impl_ = std::move(impl);
  return r;
}

Regex Regex::must(std::string_view pattern, unsigned flags) {
  auto r = compile(pattern, flags);
  if (!r) throw std::logic_error(r.error().to_string());
  return std::move(*r);
}

namespace {

using MatchData = std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)>;

MatchData match_data_for(const pcre2_code* code) {
  return MatchData(pcre2_match_data_create_from_pattern(code, nullptr), pcre2_match_data_free);
}

// One match from `start` into `m` (its group vector reused), or false.
bool match_at(const pcre2_code* code, pcre2_match_data* md, std::string_view subject, size_t start, RegexMatch& m) {
  // The whole subject is passed with an offset, not a cut-off tail, so lookbehind and anchors see
  // what stands before start.
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0, md, nullptr);
  if (rc < 0) return false;
  // Counts every group of the pattern, not just those up to the last one matched, so groups has an
  // entry for each.
  const uint32_t count = pcre2_get_ovector_count(md);
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  m.subject = subject;
  m.groups.clear();
  for (uint32_t i = 0; i < count; ++i) {
    if (ov[2 * i] == PCRE2_UNSET)
      m.groups.emplace_back(std::string_view::npos, std::string_view::npos);
    else
      m.groups.emplace_back(ov[2 * i], ov[2 * i + 1]);
  }
  return true;
}

// Where the search goes on after a match: past it, or past one whole character when it is empty.
size_t next_start(std::string_view subject, const RegexMatch& m) {
  size_t next = m.end();
  // Searching again from the same place would find the same empty match for ever.
  if (m.end() == m.begin()) {
    next = text::next_char_end(subject, m.end());
  }
  return next;
}

}  // namespace

std::optional<RegexMatch> Regex::find(std::string_view subject, size_t start) const {
  if (start > subject.size()) return std::nullopt;
  MatchData md = match_data_for(impl_->code);
  RegexMatch m;
  if (!match_at(impl_->code, md.get(), subject, start, m)) return std::nullopt;
  return m;
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> out;
  for_each_match(subject, [&](const RegexMatch& m) { out.push_back(m); });
  return out;
}

void Regex::for_each_match(std::string_view subject, const std::function<void(const RegexMatch&)>& on_match) const {
  // One match block for the whole walk: a large page has hundreds of thousands of matches.
  MatchData md = match_data_for(impl_->code);
  RegexMatch m;
  size_t pos = 0;
  // A pos equal to the size is still tried, since a pattern can match empty text at the very end.
  while (pos <= subject.size() && match_at(impl_->code, md.get(), subject, pos, m)) {
    // m is refilled for the next match, so a callback that keeps it must copy it, as find_all
    // does.
    on_match(m);
    pos = next_start(subject, m);
  }
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  std::string out;
  // Stripping and folding give back at most about what they are given: one allocation, no regrowth.
  out.reserve(subject.size());
  size_t pos = 0;
  for_each_match(subject, [&](const RegexMatch& m) {
    out.append(subject.substr(pos, m.begin() - pos));
    for (size_t i = 0; i < replacement.size(); ++i) {
      char c = replacement[i];
      // With group 1 as "ab", "$1$$" writes "ab$" and "$12" writes "ab2", since a single digit is
      // read.
      if (c == '$' && i + 1 < replacement.size()) {
        char d = replacement[i + 1];
        if (d >= '0' && d <= '9') {
          out += m.str(static_cast<size_t>(d - '0'));
          ++i;
          continue;
        }
        if (d == '$') {
          out += '$';
          ++i;
          continue;
        }
        if (d == '{') {
          size_t close = replacement.find('}', i + 2);
          if (close != std::string_view::npos) {
            std::string name(replacement.substr(i + 2, close - i - 2));
            int n = pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
            // An unknown name writes nothing, yet its ${...} is still skipped; without a closing
            // brace the "$" is copied as text.
            if (n >= 0) out += m.str(static_cast<size_t>(n));
            i = close;
            continue;
          }
        }
      }
      out += c;
    }
    pos = m.end();
  });
  out.append(subject.substr(pos));
  return out;
}

}  // namespace kelvarin
