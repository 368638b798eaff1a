#pragma once
// Recoverable failures are values: Result<T> holds a T or an Error, a chain of messages printed
// outermost first, joined by ": ".
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace kelvarin {

//! Whose mistake a failure is, as far as the layer that found it can tell: the API answers a
//! caller's mistake with a 4xx, anything else as its own fault.
enum class ErrorKind {
  kFailure,       //!< ours, or the machine's (storage, a child process, a bug)
  kNotFound,      //!< the record the caller named does not exist
  kInvalidInput,  //!< a value or a reference the caller gave cannot be used
  kConflict,      //!< the change cannot run now; the same call may once what holds it has passed
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }
  Error(ErrorKind kind, std::string message) : kind_(kind) { chain_.push_back(std::move(message)); }

  //! The kind stays through added context.
  ErrorKind kind() const { return kind_; }

  //! Returns this error with `context` as its new outermost message.
  Error with_context(std::string context) const& {
    Error e = *this;
    e.chain_.insert(e.chain_.begin(), std::move(context));
    return e;
  }
  Error with_context(std::string context) && {
    chain_.insert(chain_.begin(), std::move(context));
    return std::move(*this);
  }

  //! The outermost message.
  const std::string& message() const { return chain_.front(); }
  //! All messages, outermost first.
  const std::vector<std::string>& chain() const { return chain_; }
  //! The whole chain joined by ": ".
  std::string to_string() const {
    std::string out;
    for (size_t i = 0; i < chain_.size(); ++i) {
      if (i) out += ": ";
      out += chain_[i];
    }
    return out;
  }

 private:
  ErrorKind kind_ = ErrorKind::kFailure;
  std::vector<std::string> chain_;
};

//! A value or the Error that stopped it. Dropping one unread hides a failure, so the build
//! refuses it (-Werror=unused-result); `(void)` marks the rare call whose failure truly does not
//! matter, with a comment saying why.
template <typename T = void>
class [[nodiscard]] Result : public tl::expected<T, Error> {
  using Base = tl::expected<T, Error>;

 public:
  using Base::Base;
  using Base::operator=;
  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};

//! Shorthand for returning a failure: `return fail("no such row");`
inline tl::unexpected<Error> fail(std::string message) { return tl::unexpected<Error>(Error(std::move(message))); }
inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }
inline tl::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return tl::unexpected<Error>(Error(kind, std::move(message)));
}

//! Adds context to the error of a failed result, passes a value through.
template <typename T>
Result<T> context(Result<T> r, std::string text) {
  if (!r) return tl::unexpected<Error>(std::move(r.error()).with_context(std::move(text)));
  return r;
}

}  // namespace kelvarin
