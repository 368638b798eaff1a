// Base64 both ways: the encoder's padding, the decoder's strictness, and every byte through both.
#include <gtest/gtest.h>

#include "support/base64.h"

namespace kelvarin {
namespace {

// Checks the encoder against fixed pairs and the decoder against texts it must accept or refuse
// with `std::nullopt`, then requires that decoding undoes encoding.
TEST(Base64, EncodesWithPadding) {
  // The last row's high bytes produce `/`, which the URL-safe alphabet would write as `_`.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xff\xfe\xfd\xfc", "//79/A=="}};
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.out) << c.in;
}

TEST(Base64, DecodesOnlyPaddedStandardText) {
  const struct {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"", ""},
      {"aGVsbG8=", "hello"},
      {"aGk=", "hi"},
      {"Zm9v", "foo"},
      {"aGk", std::nullopt},  // no padding
      {"a=Gk", std::nullopt},
      {"aG-k", std::nullopt},
      {"aGk=\n", std::nullopt},
      {"aGk===", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_decode(c.in), c.out) << c.in;
}

TEST(Base64, EveryByteSurvivesARoundTripAtEachPaddingLength) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Divided by 3, these lengths leave 1, 0 and 2 bytes over, which encode with two, no and one
  // `=`.
  for (size_t cut : {size_t{256}, size_t{255}, size_t{254}}) {
    const std::string bytes = all.substr(0, cut);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << cut;
  }
}

}  // namespace
}  // namespace kelvarin
