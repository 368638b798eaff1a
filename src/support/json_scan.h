#pragma once
// Walking JSON text byte by byte without parsing it, for the readers that must look at text that
// may not parse (a model's reply, a body not yet checked). Byte-wise is enough: every character
// that matters is ASCII, and UTF-8 continuation bytes never equal an ASCII byte.

namespace kelvarin {

//! Follows whether a walk through JSON text stands inside a string, escapes respected.
class JsonStringWalk {
 public:
  //! Takes the next byte: true for a byte outside strings that is not the quote opening one.
  bool structural(char c) {
    if (in_string_) {
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        in_string_ = false;
      return false;
    }
    if (c == '"') in_string_ = true;
    return !in_string_;
  }
  //! The walk ended inside a string: the text was cut off there.
  bool in_string() const { return in_string_; }

 private:
  bool in_string_ = false;
  bool escaped_ = false;
};

}  // namespace kelvarin
