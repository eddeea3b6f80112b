// The list of probe cases. Each area declares its cases in its own <area>_probe.hpp.
#include <array>

#include "probe/contours_probe.hpp"
#include "probe/color_probe.hpp"
#include "probe/core_probe.hpp"
#include "probe/driver_probe.hpp"
#include "probe/labels_probe.hpp"
#include "probe/probe.hpp"
#include "probe/zones_probe.hpp"
#include "probe/thin_probe.hpp"

namespace mosavel::probe {

// Returns a view of a static array, so the entries live for the whole program and keep this order;
// the main program prints the cases in it and runs each for seeds 0 to seeds - 1.
std::span<const ProbeEntry> probeEntries() {
  // The element type and the count, 17, are deduced from the initializers; the whole pipeline runs
  // 12 seeds, every other case 4.
  static constexpr std::array entries = {
      ProbeEntry{"core.portableMath", probePortableMath, 4},
      ProbeEntry{"core.numbers", probeNumbers, 4},
      ProbeEntry{"color.science", probeColorScience, 4},
      ProbeEntry{"zones.labelRegions", probeLabelRegions, 4},
      ProbeEntry{"zones.distanceFields", probeDistanceFields, 4},
      ProbeEntry{"zones.mergeSmallRegions", probeMergeSmallRegions, 4},
      ProbeEntry{"zones.mergeSimilarColors", probeMergeSimilarColors, 4},
      ProbeEntry{"zones.orderColors", probeOrderColors, 4},
      ProbeEntry{"zones.placeLabels", probePlaceLabels, 4},
      ProbeEntry{"contours.simplifyPolyline", probeSimplifyPolyline, 4},
      ProbeEntry{"contours.traceContours", probeTraceContours, 4},
      ProbeEntry{"zones.thinParts", probeThinParts, 4},
      ProbeEntry{"zones.sliverRemoval", probeSliverRemoval, 4},
      ProbeEntry{"color.smoothing", probeSmoothing, 4},
      ProbeEntry{"color.palette", probePalette, 4},
      ProbeEntry{"color.quantize", probeQuantize, 4},
      ProbeEntry{"driver.wholePipeline", probeWholePipeline, 12},
  };
  // The array converts to a span over all its entries.
  return entries;
}

}  // namespace mosavel::probe
