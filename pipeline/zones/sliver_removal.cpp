// Thin-part removal and settling: removal rounds clear problem parts and regrow them from the
// surrounding opened areas; settle passes repair what is left, one part at a time, in crops.
#include "zones/sliver_removal.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "core/errors.hpp"
#include "core/grid.hpp"
#include "core/run_scan.hpp"
#include "core/scratch_buffer.hpp"
#include "zones/distance_fields.hpp"

namespace mosavel {

namespace {

using Index = std::size_t;

constexpr int kPartsPerPass = 64;

// Margins and growth caps in whole pixels. A width from an absurd density can be infinite or
// NaN; a margin past any grid side clips to the whole grid, and the cap keeps a sum of three
// margins inside int.
constexpr double maxMarginPx = 1 << 28;

int ceilToInt(double value) {
  if (!(value > 0)) return 0;
  return static_cast<int>(std::ceil(std::min(value, maxMarginPx)));
}

int floorToInt(double value) {
  if (!(value > 0)) return 0;
  return static_cast<int>(std::floor(std::min(value, maxMarginPx)));
}

// Every pixel of the part lies in a fine part of the candidate's analysis, and the candidate
// has strictly fewer problem pixels than the base unless it is the base itself.
bool isAccepted(const PartAnalysis& analysis, int cropWidth,
                std::span<const std::int32_t> partInCrop, bool unchanged, int baseCount) {
  for (const std::int32_t p : partInCrop) {
    const std::int32_t part = analysis.parts.labels[static_cast<Index>(p)];
    if (isProblemPart(analysis, part)) return false;
  }
  return unchanged || countProblemPixels(analysis, cropWidth) < baseCount;
}

// False when some pixel of the part is sure to land in an unattached part of the candidate:
// it is not opened, and its 4-connected set of non-opened pixels of its label touches no
// opened pixel of that label. Such a candidate is refused without the rest of its analysis.
bool mayBeAccepted(std::span<const std::int32_t> candidate, std::span<const std::uint8_t> opened,
                   int cropWidth, int cropHeight, std::span<const std::int32_t> partInCrop,
                   SettleArena& arena) {
  const Index n = candidate.size();
  if (arena.visit.size() < n) arena.visit.resize(n, 0);
  if (arena.visitStamp == UINT32_MAX) {
    std::fill(arena.visit.begin(), arena.visit.end(), 0u);
    arena.visitStamp = 0;
  }
  const std::uint32_t stamp = ++arena.visitStamp;
  std::vector<std::int32_t>& stack = arena.stack;
  for (const std::int32_t start : partInCrop) {
    const Index s = static_cast<Index>(start);
    if (opened[s] != 0 || arena.visit[s] == stamp) continue;
    const std::int32_t label = candidate[s];
    bool attached = false;
    arena.visit[s] = stamp;
    stack.assign(1, start);
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      const std::array<int, 4> around = fourNeighbors(p, cropWidth, cropHeight);
      for (const int q : around) {
        if (q < 0) continue;
        const Index qi = static_cast<Index>(q);
        if (candidate[qi] != label) continue;
        if (opened[qi] != 0) {
          attached = true;
        } else if (arena.visit[qi] != stamp) {
          arena.visit[qi] = stamp;
          stack.push_back(q);
        }
      }
    }
    if (!attached) return false;
  }
  return true;
}

// The analysis of the unchanged crop, made only once something needs its count; its
// opening (the regrowing's anchors) is always at hand in arena.base.opened.
struct BaseAnalysis {
  std::span<const std::int32_t> crop;
  int cropWidth;
  int cropHeight;
  double minWidthPx;
  bool ready = false;
  int count = 0;

  int problemPixels(SettleArena& arena) {
    if (!ready) {
      analyzeParts(crop, cropWidth, cropHeight, minWidthPx, arena.thin, arena.base);
      count = countProblemPixels(arena.base, cropWidth);
      ready = true;
    }
    return count;
  }
};

// Whether a candidate crop is accepted: its own analysis (into arena.trial) puts every pixel
// of the part in a fine part and finds fewer problem pixels than the unchanged crop. A
// candidate whose part is sure to be unattached is refused after its opening alone.
bool acceptsCandidate(std::span<const std::int32_t> candidate, int cropWidth, int cropHeight,
                      std::span<const std::int32_t> partInCrop, double minWidthPx,
                      BaseAnalysis& base, SettleArena& arena) {
  PartAnalysis& trial = arena.trial;
  openRegions(candidate, cropWidth, cropHeight, openingRadius(minWidthPx), arena.thin,
              trial.opened);
  if (!mayBeAccepted(candidate, trial.opened, cropWidth, cropHeight, partInCrop, arena)) {
    return false;
  }
  const int baseCount = base.problemPixels(arena);
  analyzeParts(candidate, cropWidth, cropHeight, minWidthPx, arena.thin, trial);
  return isAccepted(trial, cropWidth, partInCrop, false, baseCount);
}

// A window of the grid: its corner and size.
struct CropWindow {
  int x0 = 0;
  int y0 = 0;
  int width = 0;
  int height = 0;
};

// The bounding box of pixel indices of a grid of the given width.
PixelBox pixelBounds(std::span<const std::int32_t> pixels, int width) {
  PixelBox box{0, 0, -1, -1};
  bool first = true;
  for (const std::int32_t p : pixels) {
    const int x = p % width;
    const int y = p / width;
    if (first) {
      box = PixelBox{x, y, x, y};
      first = false;
      continue;
    }
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x);
    box.y1 = std::max(box.y1, y);
  }
  return box;
}

// The box widened by margin on every side and clipped to the grid.
CropWindow cropWindow(const PixelBox& box, int margin, int width, int height) {
  // In 64 bits: a box at the far side of a wide grid plus a large margin overflows int.
  const std::int64_t m = margin;
  const int x0 = static_cast<int>(std::max<std::int64_t>(0, box.x0 - m));
  const int y0 = static_cast<int>(std::max<std::int64_t>(0, box.y0 - m));
  const int x1 = static_cast<int>(std::min<std::int64_t>(width - 1, box.x1 + m));
  const int y1 = static_cast<int>(std::min<std::int64_t>(height - 1, box.y1 + m));
  return CropWindow{x0, y0, std::max(0, x1 - x0 + 1), std::max(0, y1 - y0 + 1)};
}

// Copies the window of the map into `out` (row-major, the window's own width).
void copyCrop(std::span<const std::int32_t> labels, int width, const CropWindow& window,
              std::vector<std::int32_t>& out) {
  out.resize(static_cast<Index>(window.width) * static_cast<Index>(window.height));
  for (int y = 0; y < window.height; ++y) {
    const auto from =
        labels.begin() + (static_cast<std::ptrdiff_t>(window.y0 + y) * width + window.x0);
    std::copy(from, from + window.width,
              out.begin() + static_cast<std::ptrdiff_t>(y) * window.width);
  }
}

// The grid indices `pixels` in the window's own indices.
void pixelsInCrop(std::span<const std::int32_t> pixels, int width, const CropWindow& window,
                  std::vector<std::int32_t>& out) {
  out.resize(pixels.size());
  for (Index i = 0; i < pixels.size(); ++i) {
    const int x = pixels[i] % width - window.x0;
    const int y = pixels[i] / width - window.y0;
    out[i] = y * window.width + x;
  }
}

// Writes the crop's values at the crop indices `pixels` back into the map.
void writeCropPixels(std::span<std::int32_t> labels, int width, const CropWindow& window,
                     std::span<const std::int32_t> crop, std::span<const std::int32_t> pixels) {
  for (const std::int32_t c : pixels) {
    const int x = c % window.width + window.x0;
    const int y = c / window.width + window.y0;
    labels[static_cast<Index>(y) * static_cast<Index>(width) + static_cast<Index>(x)] =
        crop[static_cast<Index>(c)];
  }
}

// The pixels of each label: a dense table for ids, a sorted copy when the values are sparse.
// Maps are long runs of one label: each pass takes a run at a time.
struct LabelAreas {
  std::int32_t maxLabel = 0;
  bool dense = true;
  std::vector<std::int64_t> denseArea;
  std::vector<std::int32_t> sorted;

  std::int64_t areaOf(std::int32_t v) const {
    if (dense) return denseArea[static_cast<Index>(v)];
    const auto range = std::equal_range(sorted.begin(), sorted.end(), v);
    return range.second - range.first;
  }
};

LabelAreas labelAreas(std::span<const std::int32_t> labels) {
  const Index n = labels.size();
  LabelAreas areas;
  for (Index p = 0; p < n;) {
    const Index end = endOfRun(labels.data(), p + 1, n, labels[p]);
    areas.maxLabel = std::max(areas.maxLabel, labels[p]);
    p = end;
  }
  areas.dense = static_cast<Index>(areas.maxLabel) <= 4 * n + 64;
  if (areas.dense) {
    areas.denseArea.assign(static_cast<Index>(areas.maxLabel) + 1, 0);
    for (Index p = 0; p < n;) {
      const Index end = endOfRun(labels.data(), p + 1, n, labels[p]);
      areas.denseArea[static_cast<Index>(labels[p])] += static_cast<std::int64_t>(end - p);
      p = end;
    }
  } else {
    areas.sorted.assign(labels.begin(), labels.end());
    std::sort(areas.sorted.begin(), areas.sorted.end());
  }
  return areas;
}

constexpr std::int64_t kNoNeighbour = INT64_MAX;

// Each problem part's key, smaller for a label with fewer pixels, then for the smaller label;
// -1 when unattached. Other parts keep kNoNeighbour.
std::vector<std::int64_t> partKeys(const PartAnalysis& analysis, const LabelAreas& areas) {
  const Index partCount = analysis.partKind.size();
  std::vector<std::int64_t> key(partCount, kNoNeighbour);
  const std::int64_t labelSpan = static_cast<std::int64_t>(areas.maxLabel) + 1;
  for (Index t = 0; t < partCount; ++t) {
    if (analysis.partKind[t] == partFine) continue;
    const std::int32_t label = analysis.partLabel[t];
    key[t] = analysis.partAttached[t] == 0
                 ? -1
                 : areas.areaOf(label) * labelSpan + static_cast<std::int64_t>(label);
  }
  return key;
}

// The smallest key among the problem parts of other labels that each problem part touches.
std::vector<std::int64_t> neighbourKeys(const PartAnalysis& analysis,
                                        std::span<const std::int64_t> key, int width, int height) {
  std::vector<std::int64_t> neighbourKey(key.size(), kNoNeighbour);
  auto meet = [&](std::int32_t a, std::int32_t b) {
    if (a == b || analysis.partKind[static_cast<Index>(b)] == partFine) return;
    if (analysis.partLabel[static_cast<Index>(a)] == analysis.partLabel[static_cast<Index>(b)]) {
      return;
    }
    neighbourKey[static_cast<Index>(a)] =
        std::min(neighbourKey[static_cast<Index>(a)], key[static_cast<Index>(b)]);
    neighbourKey[static_cast<Index>(b)] =
        std::min(neighbourKey[static_cast<Index>(b)], key[static_cast<Index>(a)]);
  };
  // Within a run of one part the right neighbour is the part itself, except at the run's end,
  // and a meeting counts once however often it repeats (the keys only take minima).
  const std::vector<std::int32_t>& partIds = analysis.parts.labels;
  const Index w = static_cast<Index>(width);
  for (int y = 0; y < height; ++y) {
    const std::int32_t* ids = partIds.data() + static_cast<Index>(y) * w;
    const std::int32_t* below = y < height - 1 ? ids + w : nullptr;
    for (Index x0 = 0; x0 < w;) {
      const std::int32_t a = ids[x0];
      const Index end = endOfRun(ids, x0 + 1, w, a);
      if (analysis.partKind[static_cast<Index>(a)] != partFine) {
        if (end < w) meet(a, ids[end]);
        if (below != nullptr) {
          for (Index x = x0; x < end; x = endOfRun(below, x + 1, end, below[x])) meet(a, below[x]);
        }
      }
      x0 = end;
    }
  }
  return neighbourKey;
}

// Marks the pixels of the removed parts in `remove` and lists those of removed bridges.
void markRemovedParts(const PartAnalysis& analysis, std::span<const std::uint8_t> removed,
                      std::span<std::uint8_t> remove, std::vector<std::int32_t>& bridgePixels) {
  const std::vector<std::int32_t>& partIds = analysis.parts.labels;
  const Index n = partIds.size();
  for (Index p = 0; p < n;) {
    const Index end = endOfRun(partIds.data(), p + 1, n, partIds[p]);
    const Index part = static_cast<Index>(partIds[p]);
    if (removed[part] != 0) {
      std::fill(remove.begin() + static_cast<std::ptrdiff_t>(p),
                remove.begin() + static_cast<std::ptrdiff_t>(end), std::uint8_t{1});
      if (analysis.partKind[part] == partBridge) {
        for (Index q = p; q < end; ++q) bridgePixels.push_back(static_cast<std::int32_t>(q));
      }
    }
    p = end;
  }
}

}  // namespace

// A problem part is removed when it is unattached or its key is below every touching problem
// part's of another label; a removed bridge takes a band of its label around it along.
SliverPlan planSliverRemoval(const PartAnalysis& analysis, std::span<const std::int32_t> labels,
                             int width, int height, double minWidthPx, GrowScratch& grow) {
  const Index n = static_cast<Index>(width) * static_cast<Index>(height);
  SliverPlan plan;
  plan.remove.assign(n, 0);
  const Index partCount = analysis.partKind.size();
  for (Index t = 0; t < partCount; ++t) {
    if (analysis.partKind[t] != partFine) ++plan.slivers;
  }
  if (plan.slivers == 0) return plan;

  const std::vector<std::int64_t> key = partKeys(analysis, labelAreas(labels.first(n)));
  const std::vector<std::int64_t> neighbourKey = neighbourKeys(analysis, key, width, height);
  std::vector<std::uint8_t> removed(partCount, 0);
  for (Index t = 0; t < partCount; ++t) {
    if (analysis.partKind[t] == partFine) continue;
    removed[t] = key[t] == -1 || key[t] < neighbourKey[t] ? 1 : 0;
  }
  std::vector<std::int32_t> bandSeeds;
  markRemovedParts(analysis, removed, plan.remove, bandSeeds);
  if (!bandSeeds.empty()) {
    const int band = floorToInt(5 * openingRadius(minWidthPx) + 1e-9);
    growWithinRegion(labels, width, height, bandSeeds, band, plan.remove, grow);
  }
  return plan;
}

SliverPlan planSliverRemoval(const PartAnalysis& analysis, std::span<const std::int32_t> labels,
                             int width, int height, double minWidthPx) {
  GrowScratch grow;
  return planSliverRemoval(analysis, labels, width, height, minWidthPx, grow);
}

namespace {

// Which values a regrowing may spread into a pixel: into a cleared pixel any value but its
// label and the label it had before a move (with allowSame, its label too), into a kept pixel
// only its own label, and never into an anchor.
struct SpreadRule {
  std::span<const std::int32_t> labels;
  std::span<const std::uint8_t> removal;
  std::span<const std::uint8_t> anchors;
  std::span<const std::int32_t> priorLabels;
  bool allowSame;

  bool allows(std::int32_t v, Index q) const {
    if (v < 0) return false;
    if (removal[q] != 0) return allowSame || (v != labels[q] && v != priorLabels[q]);
    return v == labels[q] && anchors[q] == 0;
  }
};

// The sources (kept anchors), each pixel's value (-1 where cleared) and layer (0 on sources,
// -1 elsewhere) in the scratch's first n entries; false without a source.
bool startRegrowing(std::span<const std::int32_t> labels, std::span<const std::uint8_t> removal,
                    std::span<const std::uint8_t> anchors, RegrowScratch& scratch) {
  const Index n = labels.size();
  // A cleared anchor is no anchor: the bands and the widening clear opened pixels, and an
  // anchor there would hold -1 forever and give the cleared pixels back their label.
  Index firstSource = 0;
  while (firstSource < n && !(anchors[firstSource] != 0 && removal[firstSource] == 0)) {
    ++firstSource;
  }
  if (firstSource == n) return false;
  // The buffers are shared with crop-sized regrowings: only the first n entries count.
  const std::uint8_t* removed = removal.data();
  const std::uint8_t* anchored = anchors.data();
  const std::int32_t* label = labels.data();
  std::uint8_t* sourceFlag = scratchOf(scratch.source, n);
  std::int32_t* value = scratchOf(scratch.values, n);
  std::int32_t* depth = scratchOf(scratch.layer, n);
  for (Index p = 0; p < n; ++p) {
    sourceFlag[p] = static_cast<std::uint8_t>((anchored[p] != 0) & (removed[p] == 0));
  }
  for (Index p = 0; p < n; ++p) value[p] = removed[p] != 0 ? -1 : label[p];
  for (Index p = 0; p < n; ++p) depth[p] = sourceFlag[p] != 0 ? 0 : -1;
  return true;
}

// The first layer's frontier, in raster order: sources with a non-source 4-neighbour inside
// the grid. Within a row's run of sources only the run's ends and the pixels below or above
// a non-source qualify, and those are flagged for the whole row first.
void firstFrontier(const std::uint8_t* source, int width, int height,
                   std::vector<std::uint8_t>& nearOther, std::vector<std::int32_t>& frontier) {
  frontier.clear();
  const Index w = static_cast<Index>(width);
  nearOther.resize(w);
  for (int y = 0; y < height; ++y) {
    const Index row = static_cast<Index>(y) * w;
    const std::uint8_t* here = source + row;
    std::uint8_t* flag = nearOther.data();
    std::fill(flag, flag + w, std::uint8_t{0});
    if (y > 0) {
      const std::uint8_t* above = here - w;
      for (Index x = 0; x < w; ++x) flag[x] = static_cast<std::uint8_t>(above[x] == 0);
    }
    if (y < height - 1) {
      const std::uint8_t* below = here + w;
      for (Index x = 0; x < w; ++x) flag[x] = static_cast<std::uint8_t>(flag[x] | (below[x] == 0));
    }
    for (Index x0 = 0; x0 < w;) {
      const Index end = endOfRun(here, x0 + 1, w, here[x0]);
      if (here[x0] == 0) {
        x0 = end;
        continue;
      }
      // The run's first pixel, its flagged ones, its last pixel.
      for (Index x = x0; x < end;) {
        const bool open = flag[x] != 0 || (x == x0 && x > 0) || (x + 1 == end && end < w);
        if (open) frontier.push_back(static_cast<std::int32_t>(row + x));
        x = x + 1 < end - 1 ? endOfRun(flag, x + 1, end - 1, std::uint8_t{0}) : x + 1;
      }
      x0 = end;
    }
  }
}

// The next layer: every pixel that a frontier pixel's value may spread into and that has no
// layer yet. A pixel gets its layer as it is collected, which also keeps it from being
// collected twice.
void collectLayer(const SpreadRule& rule, std::span<const std::int32_t> frontier,
                  std::int32_t layerNumber, int width, int height, RegrowScratch& scratch) {
  std::vector<std::int32_t>& collected = scratch.collected;
  collected.clear();
  for (const std::int32_t e : frontier) {
    const std::int32_t v = scratch.values[static_cast<Index>(e)];
    const std::array<int, 4> around = fourNeighbors(e, width, height);
    for (const int t : around) {
      if (t < 0) continue;
      const Index ti = static_cast<Index>(t);
      if (scratch.layer[ti] >= 0 || !rule.allows(v, ti)) continue;
      scratch.layer[ti] = layerNumber;
      collected.push_back(t);
    }
  }
}

// The value a cleared pixel q of the layer takes: of the values of its 4-neighbours in the
// layer before that may spread into it, the one most of its 8-neighbours hold (orthogonal ones
// counting double), the smaller on a tie; -1 when none may.
std::int32_t chooseValue(const SpreadRule& rule, std::span<const std::int32_t> values,
                         std::span<const std::int32_t> layer, std::int32_t layerNumber, int q,
                         int width, int height) {
  const Index qi = static_cast<Index>(q);
  const int x = q % width;
  const int y = q / width;
  const std::array<int, 4> around = fourNeighbors(q, width, height);
  std::int32_t best = -1;
  int bestScore = -1;
  for (const int e : around) {
    if (e < 0) continue;
    const Index ei = static_cast<Index>(e);
    const std::int32_t v = values[ei];
    if (layer[ei] != layerNumber - 1 || !rule.allows(v, qi)) continue;
    int score = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      const int ny = y + dy;
      if (ny < 0 || ny >= height) continue;
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx;
        if ((dx == 0 && dy == 0) || nx < 0 || nx >= width) continue;
        if (values[static_cast<Index>(ny * width + nx)] != v) continue;
        score += dx == 0 || dy == 0 ? 2 : 1;
      }
    }
    if (score > bestScore || (score == bestScore && v < best)) {
      best = v;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace

RegrowResult regrowPixels(std::span<std::int32_t> labels, std::span<const std::uint8_t> removal,
                          std::span<const std::uint8_t> anchors,
                          std::span<std::int32_t> priorLabels, int width, int height,
                          bool allowSame, RegrowScratch& scratch) {
  const Index n = static_cast<Index>(width) * static_cast<Index>(height);
  RegrowResult result;
  // Without a source no layer forms and every cleared pixel keeps its label.
  if (!startRegrowing(labels.first(n), removal, anchors, scratch)) return result;
  const SpreadRule rule{labels, removal, anchors, priorLabels, allowSame};
  std::vector<std::int32_t>& values = scratch.values;
  std::vector<std::int32_t>& frontier = scratch.frontier;
  std::vector<std::int32_t>& collected = scratch.collected;
  std::vector<std::int32_t>& chosen = scratch.chosen;
  firstFrontier(scratch.source.data(), width, height, scratch.nearOther, frontier);

  for (std::int32_t layerNumber = 1; !frontier.empty(); ++layerNumber) {
    collectLayer(rule, frontier, layerNumber, width, height, scratch);
    // Every value is chosen from the map as it stood before this layer, then all are written.
    chosen.resize(collected.size());
    for (Index i = 0; i < collected.size(); ++i) {
      const Index q = static_cast<Index>(collected[i]);
      chosen[i] = removal[q] == 0 ? labels[q]
                                  : chooseValue(rule, values, scratch.layer, layerNumber,
                                                collected[i], width, height);
    }
    for (Index i = 0; i < collected.size(); ++i) {
      const Index q = static_cast<Index>(collected[i]);
      if (removal[q] == 0) continue;
      values[q] = chosen[i];
      if (chosen[i] != labels[q]) {
        priorLabels[q] = labels[q];
        ++result.moved;
      }
    }
    std::swap(frontier, collected);
  }

  for (Index p = 0; p < n; ++p) {
    labels[p] = values[p] < 0 ? labels[p] : values[p];
  }
  return result;
}

RegrowResult regrowPixels(std::span<std::int32_t> labels, std::span<const std::uint8_t> removal,
                          std::span<const std::uint8_t> anchors,
                          std::span<std::int32_t> priorLabels, int width, int height,
                          bool allowSame) {
  RegrowScratch scratch;
  return regrowPixels(labels, removal, anchors, priorLabels, width, height, allowSame, scratch);
}

bool settleByRelabel(std::span<std::int32_t> labels, int width, int height,
                     std::span<const std::int32_t> partPixels, double minWidthPx,
                     SettleArena& arena) {
  if (partPixels.empty()) return false;
  const int margin = ceilToInt(minWidthPx + sliverTolerancePx(minWidthPx)) + 2;
  const CropWindow window = cropWindow(pixelBounds(partPixels, width), margin, width, height);
  const int cw = window.width;
  const int ch = window.height;
  std::vector<std::int32_t>& crop = arena.crop;
  std::vector<std::int32_t>& candidate = arena.candidate;
  std::vector<std::int32_t>& part = arena.partInCrop;
  copyCrop(labels, width, window, crop);
  pixelsInCrop(partPixels, width, window, part);
  const std::int32_t label = crop[static_cast<Index>(part.front())];

  // The unchanged crop counts as settled when its own analysis finds the part fine.
  openRegions(crop, cw, ch, openingRadius(minWidthPx), arena.thin, arena.base.opened);
  BaseAnalysis base{crop, cw, ch, minWidthPx};
  if (mayBeAccepted(crop, arena.base.opened, cw, ch, part, arena)) {
    const int baseCount = base.problemPixels(arena);
    if (isAccepted(arena.base, cw, part, true, baseCount)) return true;
  }

  // Neighbouring labels by contacts, most first, equal counts by the smaller label.
  std::vector<std::pair<std::int32_t, int>> contacts;
  for (const std::int32_t c : part) {
    const std::array<int, 4> around = fourNeighbors(c, cw, ch);
    for (const int q : around) {
      if (q < 0) continue;
      const std::int32_t v = crop[static_cast<Index>(q)];
      if (v == label) continue;
      auto it = std::find_if(contacts.begin(), contacts.end(),
                             [v](const auto& entry) { return entry.first == v; });
      if (it == contacts.end()) {
        contacts.emplace_back(v, 1);
      } else {
        ++it->second;
      }
    }
  }
  std::sort(contacts.begin(), contacts.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  for (const auto& [value, count] : contacts) {
    candidate = crop;
    for (const std::int32_t c : part) candidate[static_cast<Index>(c)] = value;
    if (acceptsCandidate(candidate, cw, ch, part, minWidthPx, base, arena)) {
      writeCropPixels(labels, width, window, candidate, part);
      return true;
    }
  }

  // The anchors are the opening of the unchanged crop.
  std::vector<std::uint8_t>& removal = arena.mask;
  removal.assign(crop.size(), 0);
  for (const std::int32_t c : part) removal[static_cast<Index>(c)] = 1;
  for (const bool allowSame : {false, true}) {
    candidate = crop;
    arena.prior.assign(crop.size(), -1);
    regrowPixels(candidate, removal, arena.base.opened, arena.prior, cw, ch, allowSame,
                 arena.regrow);
    const bool changed = std::any_of(part.begin(), part.end(), [&](std::int32_t c) {
      return candidate[static_cast<Index>(c)] != label;
    });
    if (!changed) continue;
    if (acceptsCandidate(candidate, cw, ch, part, minWidthPx, base, arena)) {
      writeCropPixels(labels, width, window, candidate, part);
      return true;
    }
  }
  return false;
}

bool settleByRelabel(std::span<std::int32_t> labels, int width, int height,
                     std::span<const std::int32_t> partPixels, double minWidthPx) {
  SettleArena arena;
  return settleByRelabel(labels, width, height, partPixels, minWidthPx, arena);
}

namespace {

// The box in the window's own coordinates, widened by `margin` on every side (not clipped).
PixelBox boxInWindow(const PixelBox& box, const CropWindow& window, int margin) {
  return PixelBox{box.x0 - window.x0 - margin, box.y0 - window.y0 - margin,
                  box.x1 - window.x0 + margin, box.y1 - window.y0 + margin};
}

// X in `cleared`: the crop's pixels of `label` within clearDistance of the part. Distances to
// the part are exact in any window that holds the part, and no pixel beyond clearPx (the
// distance rounded up) of its box can be within it, so the distance field runs over that
// smaller window; when every pixel of the label in the crop belongs to the part, X is those
// pixels.
void markClearedPixels(std::span<const std::int32_t> crop, int cw, int ch,
                       std::span<const std::int32_t> part, std::int32_t label,
                       const PixelBox& partBox, double clearDistance, int clearPx,
                       std::vector<std::uint8_t>& seeds, std::vector<std::uint8_t>& cleared) {
  cleared.assign(crop.size(), 0);
  Index partOfLabel = 0;
  for (const std::int32_t c : part) {
    if (crop[static_cast<Index>(c)] != label) continue;
    cleared[static_cast<Index>(c)] = 1;
    ++partOfLabel;
  }
  if (static_cast<Index>(std::count(crop.begin(), crop.end(), label)) == partOfLabel) return;
  const CropWindow near = cropWindow(partBox, clearPx, cw, ch);
  seeds.assign(static_cast<Index>(near.width) * static_cast<Index>(near.height), 0);
  for (const std::int32_t c : part) {
    const int x = c % cw - near.x0;
    const int y = c / cw - near.y0;
    seeds[static_cast<Index>(y * near.width + x)] = 1;
  }
  const std::vector<double> toPart = squaredDistanceTransform(seeds, near.width, near.height);
  const double limit = clearDistance * clearDistance;
  for (int y = 0; y < near.height; ++y) {
    for (int x = 0; x < near.width; ++x) {
      const Index c = static_cast<Index>((near.y0 + y) * cw + near.x0 + x);
      if (crop[c] == label && toPart[static_cast<Index>(y * near.width + x)] <= limit) {
        cleared[c] = 1;
      }
    }
  }
}

// The crop with X cleared and regrown from the opening of the crop in which X holds a label
// of its own, into `widened`; false when the regrowing gives every cleared pixel back its
// label.
bool regrowCleared(std::span<const std::int32_t> crop, int cw, int ch,
                   std::span<const std::uint8_t> cleared, double radius, SettleArena& arena,
                   std::vector<std::int32_t>& widened) {
  const Index cn = crop.size();
  // One above the largest label; it only marks X and never spreads, so wrapping at the
  // top of the range would still leave it distinct from every label of the crop.
  const std::int32_t fresh = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(*std::max_element(crop.begin(), crop.end())) + 1u);
  widened.assign(crop.begin(), crop.end());
  for (Index i = 0; i < cn; ++i) {
    if (cleared[i] != 0) widened[i] = fresh;
  }
  openRegions(widened, cw, ch, radius, arena.thin, arena.anchors);
  arena.prior.assign(cn, -1);
  regrowPixels(widened, cleared, arena.anchors, arena.prior, cw, ch, true, arena.regrow);
  bool changed = false;
  for (Index i = 0; i < cn; ++i) {
    if (widened[i] == fresh) widened[i] = crop[i];
    changed = changed || widened[i] != crop[i];
  }
  return changed;
}

// Whether the widened crop has fewer problem pixels than the crop within the count box.
bool widensBetter(std::span<const std::int32_t> crop, std::span<const std::int32_t> widened, int cw,
                  int ch, double minWidthPx, const PixelBox& countBox, SettleArena& arena) {
  analyzeSlivers(crop, cw, ch, minWidthPx, arena.thin, arena.base);
  const int before = countProblemPixels(arena.base, cw, countBox);
  // Nothing can fall below zero problem pixels.
  if (before == 0) return false;
  analyzeSlivers(widened, cw, ch, minWidthPx, arena.thin, arena.trial);
  return countProblemPixels(arena.trial, cw, countBox) < before;
}

// Writes the crop's values where `mask` is set back into the map.
void writeMaskedCrop(std::span<std::int32_t> labels, int width, const CropWindow& window,
                     std::span<const std::int32_t> crop, std::span<const std::uint8_t> mask) {
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      const Index c = static_cast<Index>(y * window.width + x);
      if (mask[c] == 0) continue;
      labels[static_cast<Index>(window.y0 + y) * static_cast<Index>(width) +
             static_cast<Index>(window.x0 + x)] = crop[c];
    }
  }
}

}  // namespace

// Clears X, the pixels of the part's label within twice (then four times) the opening radius
// of the part, and regrows them from the opened areas around; the result is kept when the
// crop then has fewer problem pixels.
bool settleByWidening(std::span<std::int32_t> labels, int width, int height,
                      std::span<const std::int32_t> partPixels, double minWidthPx,
                      SettleArena& arena) {
  if (partPixels.empty()) return false;
  const double radius = openingRadius(minWidthPx);
  const int outer = ceilToInt(2 * radius + sliverTolerancePx(minWidthPx)) + 2;
  const PixelBox box = pixelBounds(partPixels, width);
  const std::int32_t label = labels[static_cast<Index>(partPixels.front())];
  std::vector<std::int32_t>& crop = arena.crop;
  std::vector<std::int32_t>& widened = arena.candidate;
  std::vector<std::int32_t>& part = arena.partInCrop;
  std::vector<std::uint8_t>& cleared = arena.mask;

  for (const double clearDistance : {2 * radius, 4 * radius}) {
    const int clearPx = ceilToInt(clearDistance);
    const CropWindow window = cropWindow(box, clearPx + 2 * outer, width, height);
    copyCrop(labels, width, window, crop);
    pixelsInCrop(partPixels, width, window, part);
    markClearedPixels(crop, window.width, window.height, part, label, boxInWindow(box, window, 0),
                      clearDistance, clearPx, arena.nearMask, cleared);
    // Regrowing first: when it gives every cleared pixel back its label, the crop is
    // unchanged and cannot have fewer problem pixels, so neither analysis is needed.
    if (!regrowCleared(crop, window.width, window.height, cleared, radius, arena, widened)) {
      continue;
    }
    const PixelBox countBox = boxInWindow(box, window, clearPx + outer);
    if (widensBetter(crop, widened, window.width, window.height, minWidthPx, countBox, arena)) {
      writeMaskedCrop(labels, width, window, widened, cleared);
      return true;
    }
  }
  return false;
}

bool settleByWidening(std::span<std::int32_t> labels, int width, int height,
                      std::span<const std::int32_t> partPixels, double minWidthPx) {
  SettleArena arena;
  return settleByWidening(labels, width, height, partPixels, minWidthPx, arena);
}

SliverResult removeSlivers(std::span<const std::int32_t> labels, int width, int height,
                           double minWidthPx, std::optional<SliverOptions> sliverOptions,
                           SliverStats* stats) {
  SettleArena arena;
  PartAnalysis analysis;
  return removeSlivers(labels, width, height, minWidthPx, sliverOptions, stats, arena, analysis,
                       false);
}

namespace {

// The removal rounds: each plan's parts are cleared and regrown from the opened areas, and the
// map analysed again, until nothing is planned or nothing moves.
void runRemovalRounds(std::vector<std::int32_t>& work, int width, int height, double minWidthPx,
                      const SliverOptions& options, std::span<std::int32_t> priorLabels,
                      SettleArena& arena, PartAnalysis& analysis, SliverStats& counts) {
  for (int round = 0; round < options.maxRounds; ++round) {
    const SliverPlan plan =
        planSliverRemoval(analysis, work, width, height, minWidthPx, arena.grow);
    if (plan.slivers == 0) break;
    const RegrowResult regrown = regrowPixels(work, plan.remove, analysis.opened, priorLabels,
                                              width, height, false, arena.regrow);
    ++counts.removalRounds;
    if (regrown.moved == 0) break;
    analyzeSlivers(work, width, height, minWidthPx, arena.thin, analysis);
    ++counts.wholeMapAnalyses;
  }
}

// The first problem parts in part order (kPartsPerPass at most) as groups of their pixels,
// each in raster order: group g's pixels are pixels[start[g]] up to start[g + 1].
struct ProblemGroups {
  int count = 0;
  std::vector<std::int32_t> slot;
  std::vector<std::int32_t> start;
  std::vector<std::int32_t> pixels;

  std::span<const std::int32_t> pixelsOf(int g) const {
    const Index begin = static_cast<Index>(start[static_cast<Index>(g)]);
    const Index end = static_cast<Index>(start[static_cast<Index>(g) + 1]);
    return std::span<const std::int32_t>(pixels).subspan(begin, end - begin);
  }
};

// Numbers the first problem parts' groups in `groups.slot` (-1 for the other parts).
void findProblemGroups(const PartAnalysis& analysis, ProblemGroups& groups) {
  const Index partCount = analysis.partKind.size();
  groups.slot.assign(partCount, -1);
  groups.count = 0;
  for (Index t = 0; t < partCount && groups.count < kPartsPerPass; ++t) {
    if (analysis.partKind[t] != partFine) groups.slot[t] = groups.count++;
  }
}

// The groups' pixels, by one counting pass and one filling pass over the part runs.
void listGroupPixels(const PartAnalysis& analysis, ProblemGroups& groups) {
  const std::vector<std::int32_t>& partIds = analysis.parts.labels;
  const Index n = partIds.size();
  groups.start.assign(static_cast<Index>(groups.count) + 1, 0);
  for (Index p = 0; p < n;) {
    const Index end = endOfRun(partIds.data(), p + 1, n, partIds[p]);
    const std::int32_t g = groups.slot[static_cast<Index>(partIds[p])];
    if (g >= 0) groups.start[static_cast<Index>(g) + 1] += static_cast<std::int32_t>(end - p);
    p = end;
  }
  for (int g = 0; g < groups.count; ++g) {
    groups.start[static_cast<Index>(g) + 1] += groups.start[static_cast<Index>(g)];
  }
  groups.pixels.resize(static_cast<Index>(groups.start[static_cast<Index>(groups.count)]));
  std::vector<std::int32_t> fill(groups.start.begin(), groups.start.end() - 1);
  for (Index p = 0; p < n;) {
    const Index end = endOfRun(partIds.data(), p + 1, n, partIds[p]);
    const std::int32_t g = groups.slot[static_cast<Index>(partIds[p])];
    if (g >= 0) {
      for (Index q = p; q < end; ++q) {
        groups.pixels[static_cast<Index>(fill[static_cast<Index>(g)]++)] =
            static_cast<std::int32_t>(q);
      }
    }
    p = end;
  }
}

// One settle pass: each group whose pixels no earlier settling of the pass has changed is
// settled by relabelling, else by widening. Whether any group settled.
bool settleGroups(std::vector<std::int32_t>& work, int width, int height, double minWidthPx,
                  const ProblemGroups& groups, std::span<const std::int32_t> snapshot,
                  SettleArena& arena, SliverStats& counts) {
  bool settled = false;
  for (int g = 0; g < groups.count; ++g) {
    const std::span<const std::int32_t> pixels = groups.pixelsOf(g);
    const std::int32_t label = snapshot[static_cast<Index>(pixels.front())];
    const bool touched = std::any_of(pixels.begin(), pixels.end(), [&](std::int32_t p) {
      return work[static_cast<Index>(p)] != label;
    });
    if (touched) continue;
    if (settleByRelabel(work, width, height, pixels, minWidthPx, arena) ||
        settleByWidening(work, width, height, pixels, minWidthPx, arena)) {
      settled = true;
      ++counts.partsSettled;
    }
  }
  return settled;
}

}  // namespace

SliverResult removeSlivers(std::span<const std::int32_t> labels, int width, int height,
                           double minWidthPx, std::optional<SliverOptions> sliverOptions,
                           SliverStats* stats, SettleArena& arena, PartAnalysis& analysis,
                           bool analyzed) {
  SliverStats ignored;
  SliverStats& counts = stats != nullptr ? *stats : ignored;
  const Index n = static_cast<Index>(width) * static_cast<Index>(height);
  if (!gridSizeMatches(labels.size(), width, height)) {
    throwRangeError("The label map does not match the image size.");
  }
  const SliverOptions options = sliverOptions.value_or(SliverOptions{});

  SliverResult result;
  std::vector<std::int32_t>& work = result.labels;
  work.assign(labels.begin(), labels.end());
  std::vector<std::int32_t> priorLabels(n, -1);
  if (!analyzed) {
    analyzeSlivers(work, width, height, minWidthPx, arena.thin, analysis);
    ++counts.wholeMapAnalyses;
  }
  runRemovalRounds(work, width, height, minWidthPx, options, priorLabels, arena, analysis, counts);

  ProblemGroups groups;
  std::vector<std::int32_t> snapshot;
  for (int pass = 0;; ++pass) {
    findProblemGroups(analysis, groups);
    if (groups.count == 0 || pass >= options.settlePasses) break;
    listGroupPixels(analysis, groups);
    snapshot = work;
    ++counts.settlePasses;
    const bool settled =
        settleGroups(work, width, height, minWidthPx, groups, snapshot, arena, counts);
    // The analysis after the last pass would only be read to find nothing more to do.
    if (!settled || pass + 1 >= options.settlePasses) break;
    analyzeSlivers(work, width, height, minWidthPx, arena.thin, analysis);
    ++counts.wholeMapAnalyses;
  }
  return result;
}

}  // namespace mosavel
