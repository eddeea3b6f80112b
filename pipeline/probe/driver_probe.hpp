/*
 * Declares the probe case that runs the whole stage driver.
 */
#pragma once

#include "probe/probe.hpp"

namespace mosavel::probe {

void probeWholePipeline(std::uint32_t seed, Digest& digest);

}  // namespace mosavel::probe
