// Chart request: the text reader and the reader over a parsed object, with the exact errors.
#include "records/chart_request.h"

#include <gtest/gtest.h>

#include "records/read_case.h"
#include "support/json.h"

namespace kelvarin {
namespace {

// The expected result of every row that reads the sales chart. The JSON gives 10 as an integer and
// 12.5 as a fraction; both have exact double values, so plain equality is enough.
const ChartRequest kSales{"bar", "Sales", {"Q1", "Q2"}, {10.0, 12.5}};

TEST(ChartRequestText, Reading) {
  // A row with an expected record must read; one without must fail with exactly the given error.
  // The reader checks shape, not meaning: "BAR" is kept as written, and one label beside two data
  // values is accepted. 18446744073709551615 is above the i64 range yet valid as f64, rounding to
  // 2^64 just as the C++ literal does. In the array form a fifth element is refused at the comma
  // before it, column 26, while three elements are counted at the closing bracket, column 22.
  struct Case {
    std::string text;
    std::optional<ChartRequest> expected;
    std::string error;
  } cases[] = {
      {R"({"chart_type":"bar","title":"Sales","labels":["Q1","Q2"],"data":[10,12.5]})", kSales, ""},
      {R"( {"data":[10,12.5],"colors":["red"],"unit":"EUR","x":{"y":[1]},"labels":["Q1","Q2"],"title":"Sales",)"
       R"("chart_type":"bar"}
)",
       kSales, ""},
      {R"(["bar","Sales",["Q1","Q2"],[10,12.5]])", kSales, ""},
      {R"({"chart_type":"BAR","title":"","labels":[],"data":[]})", ChartRequest{"BAR", "", {}, {}}, ""},
      {R"({"chart_type":"line","title":"t","labels":["a"],"data":[-3,18446744073709551615]})",
       ChartRequest{"line", "t", {"a"}, {-3.0, 18446744073709551615.0}}, ""},
      {R"(["bar","Sales",["Q1"]])", std::nullopt,
       "invalid length 3, expected struct ChartRequest with 4 elements at line 1 column 22"},
      {R"(["bar","Sales",["Q1"],[1],"x"])", std::nullopt, "trailing characters at line 1 column 26"},
      {R"({"chart_type":"bar","title":"Sales","labels":["Q1"]})", std::nullopt,
       "missing field `data` at line 1 column 52"},
      {R"({"chart_type":"bar","data":[1]})", std::nullopt, "missing field `title` at line 1 column 31"},
      {R"({"chart_type":"bar","title":"S","labels":["a"],"data":["10"]})", std::nullopt,
       "invalid type: string \"10\", expected f64 at line 1 column 59"},
      {R"({"chart_type":"bar","title":"S","labels":[2023,2024],"data":[1,2]})", std::nullopt,
       "invalid type: integer `2023`, expected a string at line 1 column 46"},
      {R"({"chart_type":"bar","title":null,"labels":[],"data":[]})", std::nullopt,
       "invalid type: null, expected a string at line 1 column 32"},
      {R"({"chart_type":"bar","title":"a","title":"b","labels":[],"data":[]})", std::nullopt,
       "duplicate field `title` at line 1 column 39"},
      {R"({"chart_type":"bar","title":"S","labels":[],"data":[]} Here is your chart.)", std::nullopt,
       "trailing characters at line 1 column 56"},
      {R"("bar")", std::nullopt, "invalid type: string \"bar\", expected struct ChartRequest at line 1 column 5"},
      {"3", std::nullopt, "invalid type: integer `3`, expected struct ChartRequest at line 1 column 1"},
      {"  ", std::nullopt, "EOF while parsing a value at line 1 column 2"},
  };
  for (const Case& c : cases) {
    // A null pointer tells the helper that an error is expected. Otherwise it points into the
    // row's own optional, which outlives the call.
    testing::expect_read(read_chart_request(c.text), c.text, c.expected ? &*c.expected : nullptr, c.error);
  }
}

// Covers the same conversion from an already parsed value. Its messages match those of the text
// reader up to the position: a parsed value no longer knows its line and column, so none is
// appended.
TEST(ChartRequestValue, ReadingAParsedObject) {
  // In the row with two titles the later one, "Sales", wins over "x", whereas the text reader
  // refuses such input with a duplicate field error.
  struct Case {
    std::string json;
    std::optional<ChartRequest> expected;
    std::string error;
  } cases[] = {
      {R"({"labels":["Q1","Q2"],"data":[10,12.5],"chart_type":"bar","title":"Sales","extra":{"a":1}})", kSales, ""},
      // The parser keeps one of the repeated keys, so the value road never sees a duplicate.
      {R"({"chart_type":"bar","title":"x","title":"Sales","labels":["Q1","Q2"],"data":[10,12.5]})", kSales, ""},
      {R"({"chart_type":"bar","labels":[],"data":[]})", std::nullopt, "missing field `title`"},
      {R"({"chart_type":"bar","title":"t","labels":"Q1","data":[]})", std::nullopt,
       "invalid type: string \"Q1\", expected a sequence"},
      {R"({"chart_type":"bar","title":"t","labels":[],"data":[true]})", std::nullopt,
       "invalid type: boolean `true`, expected f64"},
      {R"({"chart_type":7,"title":"t","labels":[],"data":[]})", std::nullopt,
       "invalid type: integer `7`, expected a string"},
      {R"("bar")", std::nullopt, "invalid type: string \"bar\", expected struct ChartRequest"},
  };
  for (const Case& c : cases) {
    // Rows must be well-formed JSON, because parsing comes first and this table is about wrong
    // types and missing fields, not syntax.
    testing::expect_read(visit_chart_request_map(Json::parse(c.json)), c.json, c.expected ? &*c.expected : nullptr,
                         c.error);
  }
}

}  // namespace
}  // namespace kelvarin
