// The zone driver: merges, thin-part clean-up and label passes until every zone is wide
// enough to paint and holds its number.
#include "zones/zone_builder.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/errors.hpp"
#include "core/run_scan.hpp"
#include "zones/thin_parts.hpp"

namespace mosavel {
namespace {

// The decimal text of every legend number 1 to 256, so that label texts cost no allocation.
class NumberTexts {
 public:
  // Index i holds the text of i + 1, so legend index 0 reads "1" and index 255 reads "256".
  NumberTexts() {
    texts_.reserve(256);
    for (int number = 1; number <= 256; ++number) texts_.push_back(std::to_string(number));
  }
  // The index must lie in 0..255. For example, index 5 returns "6".
  std::string_view operator()(std::int32_t legendIndex) const {
    return texts_[static_cast<std::size_t>(legendIndex)];
  }

 private:
  std::vector<std::string> texts_;
};

// The function-local static is built once, on the first call, and is shared by every later call.
const NumberTexts& legendNumberTexts() {
  static const NumberTexts texts;
  return texts;
}

// The palette is stored as flat L, a, b triples. For example, 12 doubles give 4 colours, and
// integer division drops any trailing partial triple.
int paletteSizeOf(std::span<const double> paletteLab) {
  return static_cast<int>(paletteLab.size() / 3);
}

// A state over `regions` and `colorMap`, with its graph built afresh.
ZoneState makeState(RegionLabels regions, std::vector<std::uint8_t> colorMap,
                    std::vector<double> paletteLab, LabelHints hints) {
  // The graph is built before the regions and colours are moved into the state, because the moves
  // would leave those arguments empty.
  RegionGraph graph = buildRegionGraph(regions, colorMap, paletteLab);
  return ZoneState{std::move(regions), std::move(colorMap), std::move(paletteLab), std::move(graph),
                   std::move(hints)};
}

// Each placed zone keeps its label pixel as a hint, so the next placement can start from where the
// number fitted before.
LabelHints hintsOfPlacements(const LabelPlacements& placements) {
  LabelHints hints;
  placements.forEach([&](std::int32_t zone, const LabelPlacement& placement) {
    hints.set(zone, placement.pixel);
  });
  return hints;
}

// baseLabels is a span into state.regions, so the view must not be used once the state has been
// reassigned.
StageBView stageBView(const ZoneState& state, const ZoneContext& context) {
  return StageBView{context.width,        context.height,
                    state.regions.labels, paletteSizeOf(state.paletteLab),
                    context.originalLab,  context.chromaWeight};
}

}  // namespace

// Works in rounds. Each round resolves the graph to a pixel map, computes the final colours and
// the boundary distance field, and places labels for all live regions. Every region that gets no
// label is queued with its area and version and merged into graph.bestTarget. Each round's merge
// count is appended to rounds. The loop stops when a round merges nothing or after
// params.maxRounds rounds.
void mergeUnlabelledRegions(RegionGraph& graph, const StageBView& view, const ZoneParams& params,
                            LabelHints& hints, std::vector<int>& rounds, ZoneScratch& scratch) {
  const NumberTexts& numberTexts = legendNumberTexts();
  std::vector<std::int32_t>& resolved = scratch.resolved;
  FinalColors& finalColors = scratch.finalColors;
  // Whether the maps describe the graph as it is: a round that merges nothing leaves them so.
  bool current = false;
  // With maxRounds 0 no round runs, current stays false, and only the final resolve below fills
  // the maps.
  for (int round = 0; round < params.maxRounds; ++round) {
    graph.resolve(view.baseLabels, resolved);
    graph.colorMap(resolved, scratch.colors);
    // The numbers the regions would carry if the zones were finished now.
    finalColors =
        mergeSimilarColors(scratch.colors, view.paletteSize, view.originalLab, view.chromaWeight);
    std::vector<float>& distance = scratch.distance;
    distanceToBoundary(resolved, view.width, view.height, scratch.distanceScratch, distance);
    // These are the live ids before any merge of this round; their count becomes regionCount when
    // the round turns out to be the last.
    std::vector<std::int32_t> ids = graph.aliveIds();
    // The text is the final legend number the region would print, so label fitting is measured
    // against the digits that are actually drawn.
    auto textOf = [&](std::int32_t region) {
      return numberTexts(finalColors.finalIndexOf[static_cast<std::size_t>(
          graph.color[static_cast<std::size_t>(region)])]);
    };
    LabelPlacements placements =
        placeLabels(resolved, view.width, view.height, distance, ids, textOf, params.label, &hints);

    // The hints are replaced wholesale, so a region that got no label this round loses its old
    // hint.
    hints = hintsOfPlacements(placements);

    MergeHeap heap;
    for (std::int32_t id : ids) {
      // Only regions without a placement are queued. The version stored with each entry lets the
      // pop below skip entries that went stale.
      if (!placements.contains(id)) {
        heap.push(graph.area[static_cast<std::size_t>(id)], id,
                  graph.version[static_cast<std::size_t>(id)]);
      }
    }
    int merges = 0;
    while (std::optional<MergeHeap::Entry> entry = heap.pop()) {
      std::size_t id = static_cast<std::size_t>(entry->id);
      // A region that was absorbed, or that received regions, earlier in this round waits
      // for the next round.
      if (!graph.alive[id] || graph.version[id] != entry->version) continue;
      std::int32_t target = graph.bestTarget(entry->id, params.beta, params.deltaEScale);
      // -1 means bestTarget found no neighbour to merge into, so the region stays for now.
      if (target == -1) continue;
      // Every absorbed id counts as one merge. Its hint moves to the target only when the target
      // has no hint of its own, so an existing label position is kept.
      for (std::int32_t absorbed : graph.merge(entry->id, target)) {
        if (const std::int32_t* hint = hints.find(absorbed)) {
          std::int32_t pixel = *hint;
          hints.erase(absorbed);
          if (!hints.contains(target)) hints.set(target, pixel);
        }
        ++merges;
      }
    }
    rounds.push_back(merges);
    // A round with no merges leaves the maps from the top of this round matching the graph, so
    // finalColors and distance can be reused by the caller.
    if (merges == 0) {
      current = true;
      scratch.regionCount = static_cast<std::int32_t>(ids.size());
      break;
    }
  }
  scratch.current = current;
  // The last round changed the graph after its maps were made. So resolved and colors are
  // recomputed here, while finalColors and distance stay stale, and current is false to signal
  // this.
  if (!current) {
    graph.resolve(view.baseLabels, resolved);
    graph.colorMap(resolved, scratch.colors);
  }
}

// Each pass runs stage B, then builds the final palette and the legend index of each pixel. It
// labels connected zones of equal legend index and tries to place a number in every zone. The
// result is returned once every zone is labelled, once stage B's latest round merged nothing, or
// on the fourth pass. Otherwise the result is adopted into the state and another pass runs.
PassResult runLabelPasses(ZoneState& state, ZoneContext& context) {
  const NumberTexts& numberTexts = legendNumberTexts();
  const ZoneParams& params = context.params;
  for (int pass = 1;; ++pass) {
    ++context.stats.labelPasses;
    ZoneScratch& scratch = context.scratch;
    mergeUnlabelledRegions(state.graph, stageBView(state, context), params, state.hints,
                           context.rounds, scratch);
    const std::vector<std::uint8_t>& colors = scratch.colors;
    PassResult result;
    // The flag is cleared at once, so no later reader trusts scratch maps that a subsequent call
    // may have left stale.
    const bool stageBCurrent = scratch.current;
    scratch.current = false;
    // When stage B's maps are current, its final colours are moved out instead of being computed a
    // second time.
    result.palette = stageBCurrent ? std::move(scratch.finalColors)
                                   : mergeSimilarColors(colors, paletteSizeOf(state.paletteLab),
                                                        context.originalLab, context.chromaWeight);
    result.colorIndices = remapIndices(colors, result.palette.finalIndexOf);
    // Regions that ended with the same final colour and touch join into one zone here, so the zone
    // count can be lower than stage B's region count.
    labelRegions(result.colorIndices, context.width, context.height, context.scratch.regions,
                 result.regions);
    result.zoneColors = regionValues(result.regions, result.colorIndices);

    // The first hint to land in a zone wins; the state's hints stay as they are.
    LabelHints passHints;
    // Hints are keyed by pixel, so each one is looked up in this pass's zones. The forEach order
    // decides which hint wins when several land in one zone.
    state.hints.forEach([&](std::int32_t, std::int32_t pixel) {
      std::int32_t zone = result.regions.labels[static_cast<std::size_t>(pixel)];
      if (!passHints.contains(zone)) passHints.set(zone, pixel);
    });

    // Every region lies in one zone, so as many zones as regions means the same partition:
    // the same boundary pixels, so stage B's last field is this one, bit for bit.
    std::vector<float>& distance = scratch.distance;
    // For example, if 40 regions collapse into 38 zones, the partitions differ and the field must
    // be recomputed.
    if (!stageBCurrent || result.regions.count != scratch.regionCount) {
      distanceToBoundary(result.regions.labels, context.width, context.height,
                         scratch.distanceScratch, distance);
    }
    // The ids 0..count-1 cover every zone, so each one gets a placement attempt.
    std::vector<std::int32_t> zoneIds(static_cast<std::size_t>(result.regions.count));
    for (std::int32_t zone = 0; zone < result.regions.count; ++zone) {
      zoneIds[static_cast<std::size_t>(zone)] = zone;
    }
    auto textOf = [&](std::int32_t zone) {
      return numberTexts(result.zoneColors[static_cast<std::size_t>(zone)]);
    };
    result.placements = placeLabels(result.regions.labels, context.width, context.height, distance,
                                    zoneIds, textOf, params.label, &passHints);

    bool everyZoneLabelled =
        result.placements.size() == static_cast<std::size_t>(result.regions.count);
    // Empty rounds means stage B never ran a round, for example because maxRounds is 0.
    bool stageBSettled = context.rounds.empty() || context.rounds.back() == 0;
    if (everyZoneLabelled || stageBSettled || pass == 4) return result;
    // The next pass starts from these zones as regions, with hints taken from this pass's
    // placements.
    adoptPassResult(state, result);
  }
}

// The zones become the regions, their legend indices become the colour map, and the final
// palette's Lab values become the palette. The graph is rebuilt from scratch.
void adoptPassResult(ZoneState& state, const PassResult& pass) {
  state = makeState(pass.regions, pass.colorIndices, paletteLabOf(pass.palette),
                    hintsOfPlacements(pass.placements));
}

// Recolours each pixel through its label's colour, relabels connected regions, builds the graph,
// and runs stage A's small-region merge. It then carries each hint to the region its pixel ended
// in.
void rebuildFromLabels(ZoneState& state, std::span<const std::int32_t> colorOfLabel,
                       std::span<const std::int32_t> labels, std::span<const double> paletteLab,
                       const ZoneContext& context) {
  const ZoneParams& params = context.params;
  std::vector<std::uint8_t> colors(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // Every label value must index colorOfLabel, and each colour must fit in 0..255 because it is
    // narrowed to a byte.
    colors[i] = static_cast<std::uint8_t>(colorOfLabel[static_cast<std::size_t>(labels[i])]);
  }
  RegionLabels regions;
  labelRegions(colors, context.width, context.height, context.scratch.regions, regions);
  RegionGraph graph = buildRegionGraph(regions, colors, paletteLab);
  mergeSmallRegions(graph, params.minAreaPx, params.beta, params.deltaEScale);

  // Hints follow their pixels to the regions left after stage A; the first one wins.
  LabelHints hints;
  state.hints.forEach([&](std::int32_t, std::int32_t pixel) {
    // graph.find gives the region that survived stage A's merges for the pixel's original region.
    std::int32_t region = graph.find(regions.labels[static_cast<std::size_t>(pixel)]);
    if (!hints.contains(region)) hints.set(region, pixel);
  });

  state = ZoneState{std::move(regions), std::move(colors),
                    std::vector<double>(paletteLab.begin(), paletteLab.end()), std::move(graph),
                    std::move(hints)};
}

// A zone counts as a problem when any of its pixels lies in a non-fine part of the thin-part
// analysis, or when it got no label. Around each thin pixel, the other zones among its four
// neighbours are tallied as contacts.
ZoneFindings findProblemZones(const PassResult& pass, double minWidthPx,
                              const ZoneContext& context) {
  const int width = context.width;
  const int height = context.height;
  const std::int32_t zoneCount = pass.regions.count;
  std::span<const std::int32_t> zones = pass.regions.labels;
  ZoneFindings findings;
  findings.contacts.resize(static_cast<std::size_t>(zoneCount));
  std::vector<std::uint8_t> problem(static_cast<std::size_t>(zoneCount), 0);

  // When minWidthPx is 0 or less, only unlabelled zones are reported and every contact list stays
  // empty.
  if (minWidthPx > 0) {
    PartAnalysis& analysis = context.scratch.analysis;
    analyzeSlivers(zones, width, height, minWidthPx, context.scratch.settle.thin, analysis);
    ++context.stats.wholeGridAnalyses;
    // The list is searched linearly and each pixel side adds one. For example, a thin pixel with
    // zone 3 both to its left and above it adds 2 to zone 3's count.
    auto addContact = [&](std::int32_t zone, std::int32_t neighbour) {
      std::vector<ZoneContact>& contacts = findings.contacts[static_cast<std::size_t>(zone)];
      auto it = std::find_if(contacts.begin(), contacts.end(),
                             [&](const ZoneContact& contact) { return contact.zone == neighbour; });
      if (it == contacts.end()) {
        contacts.push_back({neighbour, 1});
      } else {
        ++it->count;
      }
    };
    const std::size_t w = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
      const std::int32_t* parts = analysis.parts.labels.data() + static_cast<std::size_t>(y) * w;
      for (std::size_t xi = 0; xi < w; ++xi) {
        // Fine parts, nearly the whole grid, are skipped a run at a time.
        if (analysis.partKind[static_cast<std::size_t>(parts[xi])] == partFine) {
          // endOfRun returns the index past the run of this part label. For example, a run over
          // 10..49 yields 50, and xi is set to 49 so the loop's increment lands on 50.
          xi = endOfRun(parts, xi + 1, w, parts[xi]) - 1;
          continue;
        }
        const int x = static_cast<int>(xi);
        std::size_t p = static_cast<std::size_t>(y) * w + xi;
        std::int32_t zone = zones[p];
        problem[static_cast<std::size_t>(zone)] = 1;
        findings.thin = true;
        if (x > 0 && zones[p - 1] != zone) addContact(zone, zones[p - 1]);
        if (x < width - 1 && zones[p + 1] != zone) addContact(zone, zones[p + 1]);
        if (y > 0 && zones[p - width] != zone) addContact(zone, zones[p - width]);
        if (y < height - 1 && zones[p + width] != zone) addContact(zone, zones[p + width]);
      }
    }
  }

  for (std::int32_t zone = 0; zone < zoneCount; ++zone) {
    // Each zone is listed once, even when it is both thin and unlabelled, and the list is in
    // ascending id order.
    if (problem[static_cast<std::size_t>(zone)] || !pass.placements.contains(zone)) {
      findings.zones.push_back(zone);
    }
  }
  return findings;
}

// Each problem zone is merged into the neighbour region it shares the most problem-pixel sides
// with. If it has no such neighbour, graph.bestTarget is tried instead. The return value is the
// total number of regions absorbed, and 0 tells the caller that nothing changed.
int mergeProblemZones(ZoneState& state, const ZoneFindings& findings, const ZoneContext& context) {
  const ZoneParams& params = context.params;
  RegionGraph& graph = state.graph;
  // The order is fixed before any merge: smallest zone first, equal areas by id.
  std::vector<std::int32_t> order = findings.zones;
  // This indexes graph.area by zone id. That holds only when the state's graph was rebuilt from
  // the same pass the findings came from, which is why buildZones adopts the pass first.
  std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    std::int32_t areaA = graph.area[static_cast<std::size_t>(a)];
    std::int32_t areaB = graph.area[static_cast<std::size_t>(b)];
    return areaA != areaB ? areaA < areaB : a < b;
  });

  int absorbed = 0;
  for (std::int32_t zone : order) {
    // An earlier merge in this loop may already have absorbed the zone, so the zone is tracked
    // through the region that holds it.
    std::int32_t holder = graph.find(zone);
    // Each contact competes with its own count, even when two neighbours now share a region.
    std::int32_t target = -1;
    std::int32_t targetCount = -1;
    for (const ZoneContact& contact : findings.contacts[static_cast<std::size_t>(zone)]) {
      std::int32_t region = graph.find(contact.zone);
      if (region == holder) continue;
      // Ties go to the lower region id. For example, regions 5 and 8 with 3 sides each choose 5.
      if (contact.count > targetCount || (contact.count == targetCount && region < target)) {
        target = region;
        targetCount = contact.count;
      }
    }
    // The fallback covers zones that are only unlabelled, and thin zones whose every contact now
    // lies in their own region.
    if (target == -1) target = graph.bestTarget(holder, params.beta, params.deltaEScale);
    if (target == -1) continue;
    bool targetSmaller =
        graph.area[static_cast<std::size_t>(target)] < graph.area[static_cast<std::size_t>(holder)];
    // The smaller of the two regions is passed first; equal areas keep the holder first.
    std::vector<std::int32_t> merged =
        targetSmaller ? graph.merge(target, holder) : graph.merge(holder, target);
    absorbed += static_cast<int>(merged.size());
  }
  return absorbed;
}

// Labels regions, checks the palette indices, and runs stage A. When a minimum width is set, it
// also runs stage B, thin-part removal and a rebuild. It then runs the label passes and a fallback
// loop. The fallback first re-removes thin parts, up to fallbackResliverRounds times, then merges
// problem zones until none remain or no merge happens.
ZoneBuild buildZones(const ZoneInput& input, const ZoneParams& params, ZoneStats* stats) {
  if (input.originalLab == nullptr) throwPlainError("Zone building needs the unsmoothed image.");
  ZoneStats ignored;
  // A null stats pointer sends the counts into a local that is discarded.
  ZoneStats& counts = stats != nullptr ? *stats : ignored;
  ZoneScratch scratch;
  ZoneContext context{
      input.width, input.height, *input.originalLab, input.chromaWeight, params, counts, scratch,
      {}};
  params.onStage(PipelineStage::zones);

  RegionLabels regions;
  labelRegions(input.colorMap, input.width, input.height, scratch.regions, regions);
  int paletteSize = paletteSizeOf(input.paletteLab);
  // For example, a palette of 12 doubles has 4 colours, so index 4 throws.
  for (std::uint8_t index : input.colorMap) {
    // The region graph reads its colour distances by index.
    if (index >= paletteSize) throwRangeError("The color map holds an index beyond the palette.");
  }
  ZoneState state = makeState(
      std::move(regions), std::vector<std::uint8_t>(input.colorMap.begin(), input.colorMap.end()),
      std::vector<double>(input.paletteLab.begin(), input.paletteLab.end()), {});
  // Stage A merges regions below minAreaPx.
  mergeSmallRegions(state.graph, params.minAreaPx, params.beta, params.deltaEScale);

  params.onStage(PipelineStage::simplify);
  if (params.minWidthPx > 0) {
    mergeUnlabelledRegions(state.graph, stageBView(state, context), params, state.hints,
                           context.rounds, context.scratch);
    const std::vector<std::uint8_t>& stageCColors = scratch.colors;
    RegionLabels stageC;
    labelRegions(stageCColors, input.width, input.height, scratch.regions, stageC);
    // The final false argument is used because scratch.analysis holds no analysis of stageC at
    // this point.
    SliverResult cleaned = removeSlivers(stageC.labels, input.width, input.height,
                                         params.minWidthPx, params.sliverOptions, &counts.slivers,
                                         scratch.settle, scratch.analysis, false);
    // Each stageC region's palette index lets the cleaned labels, which are stageC region ids, be
    // recoloured.
    std::vector<std::int32_t> colorOfRegion = regionValues(stageC, stageCColors);
    std::vector<double> paletteLab = state.paletteLab;
    rebuildFromLabels(state, colorOfRegion, cleaned.labels, paletteLab, context);
  }

  params.onStage(PipelineStage::labels);
  PassResult pass = runLabelPasses(state, context);

  int reslivers = 0;
  // fallbackIterations counts only the iterations that reach the end of the loop body; a break
  // leaves it unchanged.
  for (;; ++counts.fallbackIterations) {
    ZoneFindings findings = findProblemZones(pass, params.minWidthPx, context);
    if (findings.zones.empty()) break;
    if (findings.thin && reslivers < params.fallbackResliverRounds) {
      ++reslivers;
      ++counts.resliverRounds;
      // The findings' analysis is the one of this very map.
      SliverResult cleaned = removeSlivers(pass.regions.labels, input.width, input.height,
                                           params.minWidthPx, params.sliverOptions, &counts.slivers,
                                           scratch.settle, scratch.analysis, true);
      // The hints come from the pass placements, so the rebuild carries the labels' positions over
      // to the new regions.
      state.hints = hintsOfPlacements(pass.placements);
      // zoneColors maps each zone id to its legend index, so the rebuilt colour map holds legend
      // indices measured against the final palette.
      rebuildFromLabels(state, pass.zoneColors, cleaned.labels, paletteLabOf(pass.palette),
                        context);
    } else {
      // Adopting first makes the graph's region ids equal the zone ids that the findings use.
      adoptPassResult(state, pass);
      // With no merge possible, the loop ends and the last pass is kept, problem zones included.
      if (mergeProblemZones(state, findings, context) == 0) break;
    }
    pass = runLabelPasses(state, context);
  }

  counts.stageBRounds = static_cast<int>(context.rounds.size());
  counts.wholeGridAnalyses += counts.slivers.wholeMapAnalyses;
  ZoneBuild build;
  // The areas are computed before pass.regions is moved out on the next line.
  build.zoneAreas = regionAreas(pass.regions);
  build.regions = std::move(pass.regions);
  build.colorIndices = std::move(pass.colorIndices);
  build.palette = std::move(pass.palette);
  build.zoneColors = std::move(pass.zoneColors);
  build.placements = std::move(pass.placements);
  return build;
}

}  // namespace mosavel
