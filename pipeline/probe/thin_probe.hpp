/*
 * Declares the probe cases for thin-part analysis and sliver removal.
 */
#pragma once

#include "probe/probe.hpp"

namespace mosavel::probe {

void probeThinParts(std::uint32_t seed, Digest& digest);
void probeSliverRemoval(std::uint32_t seed, Digest& digest);

}  // namespace mosavel::probe
