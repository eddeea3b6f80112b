// The entries of a neighbour table as sorted (id, count) pairs, so that tests compare tables
// with expectations and with each other whatever the table's storage and probe order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "zones/neighbor_table.hpp"

namespace mosavel::testing {

inline std::vector<std::pair<std::int32_t, std::int32_t>> contents(const NeighborTable& table) {
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  table.forEach([&](std::int32_t id, std::int32_t count) { out.emplace_back(id, count); });
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace mosavel::testing
