/*
 * Declares three probe cases that hash their outputs for one seed into a Digest.
 */
#pragma once

#include "probe/probe.hpp"

namespace mosavel::probe {

void probePortableMath(std::uint32_t seed, Digest& digest);
void probeNumbers(std::uint32_t seed, Digest& digest);
void probeColorScience(std::uint32_t seed, Digest& digest);

}  // namespace mosavel::probe
