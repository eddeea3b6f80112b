// The list of probe cases. Each area declares its cases in its own <area>_probe.hpp.
#include <array>

#include "probe/core_probe.hpp"
#include "probe/probe.hpp"
#include "probe/thin_probe.hpp"

namespace mosavel::probe {

std::span<const ProbeEntry> probeEntries() {
  static constexpr std::array entries = {
      ProbeEntry{"core.portableMath", probePortableMath, 4},
      ProbeEntry{"core.numbers", probeNumbers, 4},
      ProbeEntry{"color.science", probeColorScience, 4},
      ProbeEntry{"zones.thinParts", probeThinParts, 4},
      ProbeEntry{"zones.sliverRemoval", probeSliverRemoval, 4},
  };
  return entries;
}

}  // namespace mosavel::probe
