/*
 * Declares the contour probe cases, each taking a seed and feeding a Digest.
 */
#pragma once

#include "probe/probe.hpp"

namespace mosavel::probe {

void probeSimplifyPolyline(std::uint32_t seed, Digest& digest);
void probeTraceContours(std::uint32_t seed, Digest& digest);

}  // namespace mosavel::probe
