/*
 * Declares the colour probe cases; each takes a seed and adds its results to a Digest.
 */
#pragma once

#include "probe/probe.hpp"

namespace mosavel::probe {

void probeSmoothing(std::uint32_t seed, Digest& digest);
void probePalette(std::uint32_t seed, Digest& digest);
void probeQuantize(std::uint32_t seed, Digest& digest);

}  // namespace mosavel::probe
