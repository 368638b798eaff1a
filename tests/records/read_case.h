#pragma once
// The check behind the record readers' tables of cases: a text reads as the expected record, or
// is refused with exactly the expected message.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/error.h"

namespace kelvarin::testing {

//! `expected` is null for a text that must be refused with `error`.
template <class T>
void expect_read(const Result<T>& r, std::string_view text, const T* expected, const std::string& error) {
  if (expected) {
    ASSERT_TRUE(r) << text << ": " << r.error().to_string();
    EXPECT_EQ(*r, *expected) << text;
  } else {
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().to_string(), error) << text;
  }
}

}  // namespace kelvarin::testing
