// A region map of a photograph for the zone benchmarks, made without the colour stages: each
// pixel takes the nearest of 12 fixed colours, a majority filter smooths the result, and
// regions below the minimum area join their most common neighbour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zones/regions.hpp"

namespace mosavel::bench {

// Region ids over the 930 × 1240 grid of the photograph, cached for the process.
const RegionLabels& photoRegionMap(const std::string& name, int minAreaPx = 250);

// Synthetic worst cases of thin-part removal on the 930 × 1240 grid.
inline constexpr int wireMapWidth = 930;
inline constexpr int wireMapHeight = 1240;

// Diagonal staircase wires one pixel thin, each of its own label, from the top edge down
// across the grid, over two large regions; `step` pixels between wires.
std::vector<std::int32_t> wiresOverRegions(int step);

// Nothing but wires: no label has an opened pixel, so regrowing moves nothing and every
// part goes to the settle passes, each crop spanning most of the grid.
std::vector<std::int32_t> wiresOnly();

}  // namespace mosavel::bench
