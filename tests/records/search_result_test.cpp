// Search results: reading a list (both element forms, exact errors) and the compact writer that
// leaves out a missing image.
#include "records/search_result.h"

#include <gtest/gtest.h>

#include "records/read_case.h"
#include "support_lib/search_result_list.h"

namespace kelvarin {
namespace {

using testing::read_search_result_list;

TEST(SearchResultList, Reading) {
  const SearchResult a{"A", "https://a.example", "first", std::nullopt};
  const SearchResult b{"B", "https://b.example", "second", std::nullopt};
  struct Case {
    std::string text;
    std::vector<SearchResult> expected;
    std::string error;  // empty when the read succeeds
  } cases[] = {
      {R"([{"title":"A","url":"https://a.example","snippet":"first"},)"
       R"({"snippet":"second","url":"https://b.example","title":"B","image_url":null}])",
       {a, b},
       ""},
      {R"([{"title":"A","url":"https://a.example","snippet":"first","rank":1,"source":"x","n":{"k":[]}}])", {a}, ""},
      {R"([["A","https://a.example","first",null],["B","https://b.example","second","i.png"]])",
       {a, SearchResult{"B", "https://b.example", "second", "i.png"}},
       ""},
      {"[]\n", {}, ""},
      {R"([{"title":"Fish &amp; <b>chips</b>","url":"u","snippet":"s"}])",
       {SearchResult{"Fish &amp; <b>chips</b>", "u", "s", std::nullopt}},
       ""},
      {R"([{"title":"A","snippet":"s"}])", {}, "missing field `url` at line 1 column 28"},
      {R"([{"url":"u"}])", {}, "missing field `title` at line 1 column 12"},
      {R"(["https://a.example"])",
       {},
       "invalid type: string \"https://a.example\", expected struct SearchResult at line 1 column 20"},
      {R"([["A","u","s"]])", {}, "invalid length 3, expected struct SearchResult with 4 elements at line 1 column 14"},
      {R"([["A","u","s",null,1]])", {}, "trailing characters at line 1 column 19"},
      {R"([{"title":"A","url":"u","snippet":"s","image_url":3}])",
       {},
       "invalid type: integer `3`, expected a string at line 1 column 51"},
      {R"([{"title":"A","title":"A","url":"u","snippet":"s"}])", {}, "duplicate field `title` at line 1 column 21"},
      {R"([{"title":"A","url":"u","snippet":"s"}] more)", {}, "trailing characters at line 1 column 41"},
      {R"({"title":"A","url":"u","snippet":"s"})", {}, "invalid type: map, expected a sequence at line 1 column 1"},
  };
  for (const Case& c : cases) {
    testing::expect_read(read_search_result_list(c.text), c.text, c.error.empty() ? &c.expected : nullptr, c.error);
  }
}

TEST(SearchResultWrite, CompactAndRoundTrips) {
  const SearchResult plain{"T", "https://x.example/a?b=1", "say \"hi\"\nthere", std::nullopt};
  EXPECT_EQ(write_search_result(plain),
            R"({"title":"T","url":"https://x.example/a?b=1","snippet":"say \"hi\"\nthere"})");
  const SearchResult with_image{"Ünïcode", "u", "", "https://img.example/p.png"};
  EXPECT_EQ(write_search_result(with_image),
            R"({"title":"Ünïcode","url":"u","snippet":"","image_url":"https://img.example/p.png"})");
  const std::string list = write_search_result_list({plain, with_image});
  EXPECT_EQ(list, "[" + write_search_result(plain) + "," + write_search_result(with_image) + "]");
  auto back = read_search_result_list(list);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, (std::vector<SearchResult>{plain, with_image}));
  EXPECT_EQ(write_search_result_list({}), "[]");
}

}  // namespace
}  // namespace kelvarin
