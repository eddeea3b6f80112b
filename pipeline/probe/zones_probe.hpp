/*
 * Declares the probe cases for region labelling, distance fields and small-region merging.
 */
#pragma once

#include "probe/probe.hpp"

namespace mosavel::probe {

void probeLabelRegions(std::uint32_t seed, Digest& digest);
void probeDistanceFields(std::uint32_t seed, Digest& digest);
void probeMergeSmallRegions(std::uint32_t seed, Digest& digest);

}  // namespace mosavel::probe
