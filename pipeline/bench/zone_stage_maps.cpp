/*
 * Builds and caches the zone builder's intermediate maps for a photograph's real colour analysis,
 * so that benchmarks can time one step on realistic input. Each function keeps a static std::map
 * keyed on its arguments, computes on the first request and returns a reference into the map.
 * std::map nodes do not move, so earlier references stay valid after later insertions.
 * stageCRegions reuses the cached quantised labelling and replays the builder's steps up to
 * thin-part removal.
 */
#include "zone_stage_maps.hpp"

#include <map>
#include <tuple>
#include <utility>

#include "bench_fixtures.hpp"
#include "driver/detail_levels.hpp"
#include "driver/driver.hpp"
#include "zones/region_graph.hpp"
#include "zones/zone_builder.hpp"

namespace mosavel::bench {

const RegionLabels& quantisedRegions(const std::string& name, int maxColors) {
  static std::map<std::pair<std::string, int>, RegionLabels> cache;
  const auto key = std::make_pair(name, maxColors);
  auto it = cache.find(key);
  if (it == cache.end()) {
    const QuantizedImage& quantized = photoAnalysis(name, maxColors).quantized;
    it = cache.emplace(key, labelRegions(quantized.indices, quantized.width, quantized.height))
             .first;
  }
  return it->second;
}

const std::vector<double>& quantisedPaletteLab(const std::string& name, int maxColors) {
  static std::map<std::pair<std::string, int>, std::vector<double>> cache;
  const auto key = std::make_pair(name, maxColors);
  auto it = cache.find(key);
  if (it == cache.end()) {
    std::vector<double> paletteLab;
    // Only the palette that zoneInputOf fills is kept; the ZoneInput it returns is discarded.
    zoneInputOf(photoAnalysis(name, maxColors), paletteLab);
    it = cache.emplace(key, std::move(paletteLab)).first;
  }
  return it->second;
}

const RegionLabels& stageCRegions(const std::string& name, int detail, int maxColors) {
  static std::map<std::tuple<std::string, int, int>, RegionLabels> cache;
  const auto key = std::make_tuple(name, detail, maxColors);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;

  // The steps of buildZones up to thin-part removal, in its order.
  const ColorAnalysis& analysis = photoAnalysis(name, maxColors);
  std::vector<double> paletteLab;
  const ZoneInput input = zoneInputOf(analysis, paletteLab);
  // The scale is fixed at 5 pixels a millimetre, whatever the caller's settings.
  const ZoneParams params = zoneParamsOf(getDetailLevel(detail), 5, {});
  const RegionLabels& regions = quantisedRegions(name, maxColors);
  RegionGraph graph = buildRegionGraph(regions, input.colorMap, paletteLab);
  mergeSmallRegions(graph, params.minAreaPx, params.beta, params.deltaEScale);
  // The view reads the original quantised labels, while the graph carries stage A's merges; the
  // palette's colour count is its length divided by its three values per colour.
  const StageBView view{input.width,        input.height,
                        regions.labels,     static_cast<int>(paletteLab.size() / 3),
                        *input.originalLab, input.chromaWeight};
  LabelHints hints;
  std::vector<int> rounds;
  ZoneScratch scratch;
  // hints, rounds and scratch are only working state for this call and are not used afterwards.
  mergeUnlabelledRegions(graph, view, params, hints, rounds, scratch);
  // Resolving the merged graph gives per-pixel labels, which are mapped back to colours and
  // labelled again to give the labelling cached for this key.
  const std::vector<std::uint8_t> colors = graph.colorMap(graph.resolve(regions.labels));
  return cache.emplace(key, labelRegions(colors, input.width, input.height)).first->second;
}

}  // namespace mosavel::bench
