#include "zones/neighbor_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

#include "zones/neighbor_table_contents.hpp"

namespace mosavel {
namespace {

using testing::contents;

// Ids that share their low bits collide in small tables; removals must keep every probe
// sequence whole.
TEST(NeighborTable, AgreesWithAnOrderedMapOnRandomOperations) {
  std::mt19937 random(17);
  for (int trial = 0; trial < 40; ++trial) {
    NeighborTable table;
    std::map<std::int32_t, std::int32_t> reference;
    // Few distinct ids keep the table in its inline storage; many push it into the hash.
    const std::int32_t stride = trial % 2 ? 1 : 64;
    const std::uint32_t distinct = trial % 4 < 2 ? 7 : 90;
    for (int step = 0; step < 3000; ++step) {
      const std::int32_t id = static_cast<std::int32_t>(random() % distinct) * stride;
      switch (random() % 4) {
        case 0:
        case 1: {
          const std::int32_t n = 1 + static_cast<std::int32_t>(random() % 5);
          table.add(id, n);
          reference[id] += n;
          break;
        }
        case 2: {
          const auto it = reference.find(id);
          ASSERT_EQ(table.remove(id), it == reference.end() ? 0 : it->second);
          if (it != reference.end()) reference.erase(it);
          break;
        }
        default: {
          const auto it = reference.find(id);
          ASSERT_EQ(table.countOf(id), it == reference.end() ? 0 : it->second);
        }
      }
      ASSERT_EQ(table.size(), reference.size());
      if (step % 500 == 250) {
        // Copies and moves carry the entries, in either storage.
        NeighborTable copy = table;
        NeighborTable moved = std::move(copy);
        ASSERT_EQ(contents(moved), contents(table));
        ASSERT_TRUE(copy.empty());
      }
    }
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected(reference.begin(),
                                                                      reference.end());
    ASSERT_EQ(contents(table), expected);
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.countOf(0), 0);
    EXPECT_EQ(table.remove(0), 0);
  }
}

}  // namespace
}  // namespace mosavel
