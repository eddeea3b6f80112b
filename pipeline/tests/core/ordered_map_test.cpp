/*
 * Checks IdOrderedMap, an int-keyed map iterated in insertion order. Setting an existing key keeps
 * its place, while erasing a key and setting it again moves it to the end.
 */
#include "core/ordered_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace mosavel {
namespace {

// Gathers forEach's visits, in order, as (key, value) pairs.
std::vector<std::pair<int, int>> contents(const IdOrderedMap<int>& map) {
  std::vector<std::pair<int, int>> out;
  map.forEach([&](int key, int value) { out.emplace_back(key, value); });
  return out;
}

TEST(IdOrderedMap, KeepsThePlaceOfAnUpdatedKeyAndMovesAReinsertedOneToTheEnd) {
  IdOrderedMap<int> map;
  map.set(5, 50);
  map.set(2, 20);
  map.set(9, 90);
  map.set(5, 51);
  EXPECT_EQ(contents(map), (std::vector<std::pair<int, int>>{{5, 51}, {2, 20}, {9, 90}}));
  EXPECT_TRUE(map.erase(5));
  EXPECT_FALSE(map.erase(5));
  map.set(5, 52);
  EXPECT_EQ(contents(map), (std::vector<std::pair<int, int>>{{2, 20}, {9, 90}, {5, 52}}));
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(*map.find(9), 90);
  EXPECT_EQ(map.find(3), nullptr);
  // Absent keys and negative keys both give nullptr.
  EXPECT_EQ(map.find(-1), nullptr);
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find(2), nullptr);
}

// A plain list of (key, value) pairs with the same semantics is the reference.
TEST(IdOrderedMap, AgreesWithAListReferenceOnRandomOperations) {
  std::mt19937 random(7);
  IdOrderedMap<int> map;
  std::vector<std::pair<int, int>> reference;
  // Keys run from 0 to 199; half the steps set, a quarter erase and a quarter look up. The list
  // updates in place and appends new keys, so its order is the expected iteration order; it is
  // compared every 500 steps and at the end.
  for (int step = 0; step < 20000; ++step) {
    int key = static_cast<int>(random() % 200);
    auto it = std::find_if(reference.begin(), reference.end(),
                           [&](const auto& entry) { return entry.first == key; });
    switch (random() % 4) {
      case 0:
      case 1:
        map.set(key, step);
        if (it != reference.end()) {
          it->second = step;
        } else {
          reference.emplace_back(key, step);
        }
        break;
      case 2:
        EXPECT_EQ(map.erase(key), it != reference.end());
        if (it != reference.end()) reference.erase(it);
        break;
      default:
        EXPECT_EQ(map.contains(key), it != reference.end());
    }
    if (step % 500 == 0) {
      ASSERT_EQ(contents(map), reference);
    }
  }
  EXPECT_EQ(contents(map), reference);
}

}  // namespace
}  // namespace mosavel
