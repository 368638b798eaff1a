#pragma once
// Phrase tests run on a lower-cased copy of a request text, while the kept words are cut from the
// text as the user wrote it. LoweredText carries positions from the copy back to the original.
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin::os_tool {

class LoweredText {
 public:
  explicit LoweredText(std::string_view original);

  const std::string& lower() const { return lower_; }
  const std::string& original() const { return original_; }
  //! The original text from the character that holds lower-case byte `pos` (a position inside a
  //! lower-cased character moves to the end of that character, so nothing is ever split).
  std::string from(size_t lower_pos) const;
  //! The original text between two lower-case positions.
  std::string slice(size_t lower_begin, size_t lower_end) const;

 private:
  size_t map(size_t lower_pos) const { return to_original_[lower_pos]; }

  std::string original_;
  std::string lower_;
  std::vector<size_t> to_original_;  //!< one entry per byte of lower_, plus its end
};

}  // namespace kelvarin::os_tool
