/*
 * Declares the probe cases for merging similar colours, ordering colours and placing labels.
 */
#pragma once

#include "probe/probe.hpp"

namespace mosavel::probe {

void probeMergeSimilarColors(std::uint32_t seed, Digest& digest);
void probeOrderColors(std::uint32_t seed, Digest& digest);
void probePlaceLabels(std::uint32_t seed, Digest& digest);

}  // namespace mosavel::probe
