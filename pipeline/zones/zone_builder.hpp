// The zone building driver: from the quantised colour map to numbered zones that respect the
// detail level's minimum area and width, each with its number's place and size where it fits.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "color/color_science.hpp"
#include "driver/stages.hpp"
#include "zones/distance_fields.hpp"
#include "zones/final_colors.hpp"
#include "zones/labels.hpp"
#include "zones/region_graph.hpp"
#include "zones/regions.hpp"
#include "zones/sliver_removal.hpp"

namespace mosavel {

struct ZoneInput {
  int width = 0;
  int height = 0;
  // Palette index of each pixel.
  std::span<const std::uint8_t> colorMap;
  // Unweighted OKLab L, a, b of each palette colour.
  std::span<const double> paletteLab;
  // The unsmoothed image, a and b multiplied by chromaWeight.
  const OklabImage* originalLab = nullptr;
  double chromaWeight = defaultChromaWeight;
};

struct ZoneParams {
  double minAreaPx = NAN;
  // 0 or less switches thin-part removal and the thin test off.
  double minWidthPx = 0;
  LabelOptions label;
  std::optional<SliverOptions> sliverOptions;
  int fallbackResliverRounds = 2;
  StageReporter onStage;
  double beta = 1;
  double deltaEScale = 0.1;
  int maxRounds = 8;
};

struct ZoneState {
  RegionLabels regions;
  // A palette index of each pixel at first, a final colour (legend) index once a pass result
  // has been adopted or labels rebuilt from a pass.
  std::vector<std::uint8_t> colorMap;
  std::vector<double> paletteLab;
  RegionGraph graph;
  LabelHints hints;
};

// How much work one build did, for benchmarks and tests.
struct ZoneStats {
  int stageBRounds = 0;
  int labelPasses = 0;
  int fallbackIterations = 0;
  int resliverRounds = 0;
  // Thin-part analyses of the whole grid, inside thin-part removal and in the fallback loop.
  int wholeGridAnalyses = 0;
  SliverStats slivers;
};

// Buffers one build reuses across its many thin-part analyses and removals, so that the
// call allocates and clears its per-pixel memory about once instead of at every step.
struct ZoneScratch {
  // The graph's regions over the base labelling as stage B leaves them: the resolved map,
  // its colours, and, when `current` says so, their final colours and the distance field
  // of the resolved map (with `regionCount` regions) from stage B's last round.
  std::vector<std::int32_t> resolved;
  std::vector<std::uint8_t> colors;
  FinalColors finalColors;
  bool current = false;
  std::int32_t regionCount = 0;
  RegionScratch regions;
  BoundaryDistanceScratch distanceScratch;
  std::vector<float> distance;
  SettleArena settle;
  // The last whole-grid analysis of findProblemZones, handed on to a removal of the same map.
  PartAnalysis analysis;
};

struct ZoneContext {
  int width = 0;
  int height = 0;
  const OklabImage& originalLab;
  double chromaWeight = defaultChromaWeight;
  const ZoneParams& params;
  ZoneStats& stats;
  ZoneScratch& scratch;
  // The regions absorbed in each stage-B round of the call, in order; only the last is read.
  std::vector<int> rounds;
};

struct PassResult {
  RegionLabels regions;
  std::vector<std::uint8_t> colorIndices;
  FinalColors palette;
  std::vector<std::int32_t> zoneColors;
  LabelPlacements placements;
};

// Contacts of one thin zone: neighbouring zone and the number of pixel sides they share with
// the zone's problem pixels.
struct ZoneContact {
  std::int32_t zone = 0;
  std::int32_t count = 0;
};

struct ZoneFindings {
  std::vector<std::int32_t> zones;
  bool thin = false;
  // Per zone id; empty for zones without problem pixels.
  std::vector<std::vector<ZoneContact>> contacts;
};

struct ZoneBuild {
  RegionLabels regions;
  std::vector<std::uint8_t> colorIndices;
  FinalColors palette;
  std::vector<std::int32_t> zoneColors;
  std::vector<std::int32_t> zoneAreas;
  LabelPlacements placements;
};

// What stage B resolves and measures: the base labelling and the colours its graph indexes.
struct StageBView {
  int width = 0;
  int height = 0;
  std::span<const std::int32_t> baseLabels;
  int paletteSize = 0;
  const OklabImage& originalLab;
  double chromaWeight = defaultChromaWeight;
};

ZoneBuild buildZones(const ZoneInput& input, const ZoneParams& params, ZoneStats* stats = nullptr);

void mergeUnlabelledRegions(RegionGraph& graph, const StageBView& view, const ZoneParams& params,
                            LabelHints& hints, std::vector<int>& rounds, ZoneScratch& scratch);
PassResult runLabelPasses(ZoneState& state, ZoneContext& context);
void adoptPassResult(ZoneState& state, const PassResult& pass);
void rebuildFromLabels(ZoneState& state, std::span<const std::int32_t> colorOfLabel,
                       std::span<const std::int32_t> labels, std::span<const double> paletteLab,
                       const ZoneContext& context);
ZoneFindings findProblemZones(const PassResult& pass, double minWidthPx,
                              const ZoneContext& context);
int mergeProblemZones(ZoneState& state, const ZoneFindings& findings, const ZoneContext& context);

}  // namespace mosavel
