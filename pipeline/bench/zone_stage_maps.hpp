// The maps the zone builder works on for a photograph, from its real colour analysis: the
// labelling of the quantised map, and the map that thin-part removal receives (stage C).
#pragma once

#include <string>
#include <vector>

#include "zones/regions.hpp"

namespace mosavel::bench {

// labelRegions of the quantised map of photoAnalysis(name, maxColors), cached.
const RegionLabels& quantisedRegions(const std::string& name, int maxColors = 12);

// The palette's unweighted OKLab, three values a colour, as the zone builder receives it.
const std::vector<double>& quantisedPaletteLab(const std::string& name, int maxColors = 12);

// The labelling that buildZones hands to removeSlivers at a detail level and 5 pixels a
// millimetre: the quantised map after stage A and stage B, labelled afresh. Cached.
const RegionLabels& stageCRegions(const std::string& name, int detail, int maxColors = 12);

}  // namespace mosavel::bench
