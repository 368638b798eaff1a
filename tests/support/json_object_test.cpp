// JSON objects: members keep the order they were written in, at every size (scanned while small,
// indexed past that), through parse, lookup, insertion, erasure, copies and repeated keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json.h"

namespace kelvarin {
namespace {

// An object text of `n` keys in an order no sort would give ("k<n-1>" first, then every
// seventh key round the ring; sizes prime to 7), each key's value its place in the text.
std::string object_text(size_t n, std::vector<std::string>& keys) {
  keys.clear();
  std::string text = "{";
  for (size_t i = 0; i < n; ++i) {
    const size_t k = (n - 1 + i * 7) % n;
    keys.push_back("k" + std::to_string(k));
    if (i > 0) text += ',';
    text += "\"" + keys.back() + "\":" + std::to_string(i);
  }
  return text + "}";
}

// Around the size where lookups move from a scan to the index, and well past it.
const size_t kSizes[] = {0, 1, 15, 16, 17, 18, 64, 1000, 100000};

TEST(JsonObject, ParseKeepsTextOrderAndFindsEveryKey) {
  for (const size_t n : kSizes) {
    std::vector<std::string> keys;
    const std::string text = object_text(n, keys);
    const Json j = Json::parse(text);
    EXPECT_EQ(to_compact(j), text) << n << " keys";
    ASSERT_EQ(j.size(), n);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(j.contains(keys[i])) << keys[i] << " of " << n;
      EXPECT_EQ(j.at(keys[i]), i) << keys[i] << " of " << n;
      EXPECT_EQ(j.find(keys[i]).key(), keys[i]);
    }
    EXPECT_FALSE(j.contains("k" + std::to_string(n)));
    EXPECT_EQ(j.count("absent"), 0u);
    EXPECT_THROW((void)j.at("absent"), Json::out_of_range);
  }
}

// A repeated key stays where it first stood and takes the last value, as it always has.
TEST(JsonObject, RepeatedKeysKeepTheirFirstPlaceAndLastValue) {
  for (const size_t n : {3u, 40u}) {
    std::string text = "{\"dup\":0";
    for (size_t i = 1; i < n; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    text += ",\"dup\":99}";
    const Json j = Json::parse(text);
    EXPECT_EQ(j.size(), n) << n;
    EXPECT_EQ(j.begin().key(), "dup") << n;
    EXPECT_EQ(j["dup"], 99) << n;
  }
}

TEST(JsonObject, InsertEraseAndCopiesKeepOrderAndLookups) {
  for (const size_t n : {5u, 17u, 300u}) {
    Json j = Json::object();
    for (size_t i = 0; i < n; ++i) j["m" + std::to_string(n - i)] = i;
    // An existing key is assigned in place; a new one goes last.
    j["m1"] = "again";
    j.emplace("m1", "ignored");
    j["last"] = true;
    EXPECT_EQ(j.size(), n + 1);
    EXPECT_EQ((--j.end()).key(), "last");
    EXPECT_EQ(j["m1"], "again");

    // Erasing by key and by position closes the gap; every other key is still found.
    EXPECT_EQ(j.erase("m2"), 1u);
    EXPECT_EQ(j.erase("m2"), 0u);
    j.erase(j.begin());
    std::vector<std::string> order;
    for (auto it = j.begin(); it != j.end(); ++it) order.push_back(it.key());
    ASSERT_EQ(order.size(), n - 1);
    EXPECT_EQ(order.front(), "m" + std::to_string(n - 1));
    EXPECT_EQ(order.back(), "last");
    for (const std::string& key : order) EXPECT_TRUE(j.contains(key)) << key << " of " << n;
    EXPECT_FALSE(j.contains("m2"));
    EXPECT_FALSE(j.contains("m" + std::to_string(n)));

    // Copies, moves and swaps carry the members and their index; the copy is independent.
    Json copy = j;
    copy["only_in_copy"] = 1;
    EXPECT_FALSE(j.contains("only_in_copy"));
    EXPECT_TRUE(copy.contains("m1"));
    Json moved = std::move(copy);
    EXPECT_TRUE(moved.contains("only_in_copy"));
    Json other = Json::object({{"x", 1}});
    moved.swap(other);
    EXPECT_TRUE(other.contains("only_in_copy"));
    EXPECT_TRUE(moved.contains("x"));
    EXPECT_EQ(j, Json(j));

    j.clear();
    EXPECT_TRUE(j.empty());
    j["m1"] = 1;
    EXPECT_EQ(to_compact(j), R"({"m1":1})");
  }
}

TEST(JsonObject, UpdateAndConversionsKeepOrder) {
  Json j = Json::parse(R"({"b":1,"a":2})");
  j.update(Json::parse(R"({"c":3,"a":4})"));
  EXPECT_EQ(to_compact(j), R"({"b":1,"a":4,"c":3})");
  const std::map<std::string, int> sorted{{"z", 1}, {"y", 2}};
  EXPECT_EQ(to_compact(Json(sorted)), R"({"y":2,"z":1})");
  EXPECT_EQ((j.get<std::map<std::string, int>>()), (std::map<std::string, int>{{"a", 4}, {"b", 1}, {"c", 3}}));
}

}  // namespace
}  // namespace kelvarin
