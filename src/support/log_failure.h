// A failure the caller goes on after (the run already ends failed, only time is at stake) is
// logged with its kind, never dropped unseen.
#pragma once

#include <string_view>

#include "support/error.h"

namespace kelvarin::log {

//! Warns "what (kind): the chain", e.g. "the run could not be marked failed (failure): disk I/O".
void failure(std::string_view what, const Error& error);

//! Warns of a failed result as failure() does; a value passes unseen.
template <typename T>
void if_failed(std::string_view what, const Result<T>& result) {
  if (!result) failure(what, result.error());
}

}  // namespace kelvarin::log
