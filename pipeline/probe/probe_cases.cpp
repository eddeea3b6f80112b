// The list of probe cases. Each area declares its cases in its own <area>_probe.hpp.
#include <array>

#include "probe/color_probe.hpp"
#include "probe/core_probe.hpp"
#include "probe/probe.hpp"

namespace mosavel::probe {

std::span<const ProbeEntry> probeEntries() {
  static constexpr std::array entries = {
      ProbeEntry{"core.portableMath", probePortableMath, 4},
      ProbeEntry{"core.numbers", probeNumbers, 4},
      ProbeEntry{"color.science", probeColorScience, 4},
      ProbeEntry{"color.smoothing", probeSmoothing, 4},
      ProbeEntry{"color.palette", probePalette, 4},
      ProbeEntry{"color.quantize", probeQuantize, 4},
  };
  return entries;
}

}  // namespace mosavel::probe
