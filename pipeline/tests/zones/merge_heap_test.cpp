/*
 * Checks MergeHeap as a min-queue of (key, id, version) entries. Pops come out by ascending key,
 * equal keys by ascending id, and each entry keeps the version it was pushed with. The second test
 * runs interleaved pushes and pops against a std::map keyed by (key, id), whose first element is
 * always the expected next pop.
 */
#include "zones/merge_heap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <vector>

namespace mosavel {
namespace {

using Item = std::tuple<double, std::int32_t, std::int32_t>;

TEST(MergeHeap, PopsByKeyThenIdAndCarriesTheVersion) {
  MergeHeap heap;
  // Popping an empty heap gives an empty optional rather than an entry.
  EXPECT_FALSE(heap.pop().has_value());
  heap.push(5, 3, 7);
  heap.push(2, 9, 1);
  heap.push(5, 1, 4);
  heap.push(2.5, 0, 0);
  EXPECT_EQ(heap.size(), 4u);
  std::vector<Item> popped;
  while (auto entry = heap.pop()) popped.emplace_back(entry->key, entry->id, entry->version);
  // The keys sort as 2, 2.5, 5, 5. The two entries with key 5 then go by id, so id 1 (version 4)
  // pops before id 3 (version 7).
  EXPECT_EQ(popped, (std::vector<Item>{{2, 9, 1}, {2.5, 0, 0}, {5, 1, 4}, {5, 3, 7}}));
  EXPECT_TRUE(heap.empty());
}

// Interleaved pushes and pops against an ordered map, with many equal keys.
TEST(MergeHeap, AgreesWithAnOrderedMapOnRandomOperations) {
  std::mt19937 random(3);
  for (int trial = 0; trial < 50; ++trial) {
    MergeHeap heap;
    std::map<std::pair<double, std::int32_t>, std::int32_t> reference;
    for (int step = 0; step < 400; ++step) {
      if (random() % 3 != 0 || reference.empty()) {
        // Keys take only twelve values, 0 to 5.5 in halves, so equal keys with different ids are
        // common and the id tie-break is exercised.
        const double key = double(random() % 12) / 2;
        const std::int32_t id = static_cast<std::int32_t>(random() % 1000);
        const auto version = static_cast<std::int32_t>(random() % 50);
        // A (key, id) pair that is already present is skipped for both structures, because the map
        // can hold only one version per pair.
        if (!reference.insert({{key, id}, version}).second) continue;
        heap.push(key, id, version);
      } else {
        const auto entry = heap.pop();
        ASSERT_TRUE(entry.has_value());
        ASSERT_EQ(std::make_pair(entry->key, entry->id), reference.begin()->first);
        ASSERT_EQ(entry->version, reference.begin()->second);
        reference.erase(reference.begin());
      }
      ASSERT_EQ(heap.size(), reference.size());
    }
  }
}

}  // namespace
}  // namespace mosavel
