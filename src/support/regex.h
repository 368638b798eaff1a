#pragma once
// PCRE2 (UTF + UCP, JIT) behind a small value type. Never std::regex.
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace kelvarin {

struct RegexMatch {
  //! Byte offsets of the whole match (group 0) and each group; npos for a group that did not take part.
  std::vector<std::pair<size_t, size_t>> groups;
  std::string_view subject;
  size_t begin() const { return groups[0].first; }
  size_t end() const { return groups[0].second; }
  std::string str(size_t group = 0) const;
  bool matched(size_t group) const { return group < groups.size() && groups[group].first != std::string_view::npos; }
};

class Regex {
 public:
  enum Flags : unsigned { kNone = 0, kCaseless = 1, kMultiline = 2, kDotAll = 4, kExtended = 8 };
  static Result<Regex> compile(std::string_view pattern, unsigned flags = kNone);
  //! For patterns fixed in the code: a bad pattern is a programming error.
  static Regex must(std::string_view pattern, unsigned flags = kNone);

  bool matches(std::string_view subject) const { return find(subject).has_value(); }
  std::optional<RegexMatch> find(std::string_view subject, size_t start = 0) const;
  std::vector<RegexMatch> find_all(std::string_view subject) const;
  //! Calls `on_match` for each match in turn, as find_all lists them, without collecting them.
  void for_each_match(std::string_view subject, const std::function<void(const RegexMatch&)>& on_match) const;
  //! Replaces every match; `$1`..`$9` and `${name}` in the replacement refer to groups.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

}  // namespace kelvarin
