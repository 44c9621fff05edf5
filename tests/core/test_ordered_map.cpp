// The order of the game's string-keyed maps shows in menus, saved texts and messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/OrderedMap.h"

namespace {

// Checks that OrderedMap lists its keys by first insertion, whether operator[] or set added them,
// that overwriting moves nothing and that failed lookups add nothing.
std::vector<std::string> keysOf(const OrderedMap<int>& m) { return m.keys(); }

TEST(OrderedMap, KeepsInsertionOrderAndOverwritesInPlace) {
  OrderedMap<int> m;
  m["b"] = 1;
  m.set("a", 2);
  m["c"] = 3;
  m.set("b", 10);  // an existing key keeps its place
  // Works on the stored 2 in place, giving 7, and does not move the key.
  m["a"] += 5;
  EXPECT_EQ(keysOf(m), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(m.at("b"), 10);
  EXPECT_EQ(m.at("a"), 7);
}

TEST(OrderedMap, EraseKeepsTheOthersInOrderAndReinsertGoesLast) {
  OrderedMap<int> m{{"0", 1}, {"1", 2}, {"2", 3}};
  // erase returns how many entries it removed: 1 the first time, 0 once the key is gone.
  EXPECT_EQ(m.erase("1"), 1u);
  EXPECT_EQ(m.erase("1"), 0u);
  EXPECT_EQ(keysOf(m), (std::vector<std::string>{"0", "2"}));
  m["1"] = 4;
  EXPECT_EQ(keysOf(m), (std::vector<std::string>{"0", "2", "1"}));
}

TEST(OrderedMap, LookupsOfMissingKeysAddNothing) {
  const OrderedMap<int> m{{"x", 1}};
  EXPECT_FALSE(m.contains("y"));
  EXPECT_EQ(m.get("y"), nullptr);
  EXPECT_EQ(m.find("y"), m.end());
  EXPECT_THROW(m.at("y"), std::out_of_range);
  EXPECT_EQ(m.size(), 1u);
}

TEST(OrderedMap, NestsForRecipesAndPriceRows) {
  OrderedMap<OrderedMap<float>> rows;
  // operator[] creates the missing inner map first, so a row needs no setup before its fields are
  // written.
  rows["0"]["id"] = 0;
  rows["0"]["count"] = 30;
  rows["1"]["id"] = 1;
  EXPECT_EQ(rows.keys(), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(rows.at("0").keys(), (std::vector<std::string>{"id", "count"}));
}

}  // namespace
