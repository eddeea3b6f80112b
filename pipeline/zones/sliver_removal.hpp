// Thin-part removal and settling: the problem parts of the thin-part analysis are cleared and
// regrown from their neighbours, then the ones left are repaired one at a time in crops.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zones/thin_parts.hpp"

namespace mosavel {

struct SliverOptions {
  int maxRounds = 2;
  int settlePasses = 4;
};

struct SliverPlan {
  std::vector<std::uint8_t> remove;
  int slivers = 0;
};

struct RegrowResult {
  int moved = 0;
};

struct SliverResult {
  std::vector<std::int32_t> labels;
};

// What one removal did, for benchmarks and tests.
struct SliverStats {
  int wholeMapAnalyses = 0;
  int removalRounds = 0;
  int settlePasses = 0;
  int partsSettled = 0;
};

// Per-pixel work of one regrowing, reused by every regrowing of a call.
struct RegrowScratch {
  std::vector<std::int32_t> values;
  std::vector<std::int32_t> layer;
  std::vector<std::uint8_t> source;
  std::vector<std::uint8_t> nearOther;
  std::vector<std::int32_t> frontier;
  std::vector<std::int32_t> collected;
  std::vector<std::int32_t> chosen;
};

// Buffers of the settle crops, reused by every crop of a call.
struct SettleArena {
  ThinScratch thin;
  PartAnalysis base;
  PartAnalysis trial;
  std::vector<std::uint8_t> anchors;
  std::vector<std::int32_t> crop;
  std::vector<std::int32_t> candidate;
  std::vector<std::int32_t> partInCrop;
  std::vector<std::int32_t> prior;
  std::vector<std::uint8_t> mask;
  std::vector<std::uint8_t> nearMask;
  std::vector<std::uint32_t> visit;
  std::uint32_t visitStamp = 0;
  std::vector<std::int32_t> stack;
  RegrowScratch regrow;
  GrowScratch grow;
};

SliverPlan planSliverRemoval(const PartAnalysis& analysis, std::span<const std::int32_t> labels,
                             int width, int height, double minWidthPx);
SliverPlan planSliverRemoval(const PartAnalysis& analysis, std::span<const std::int32_t> labels,
                             int width, int height, double minWidthPx, GrowScratch& grow);

RegrowResult regrowPixels(std::span<std::int32_t> labels, std::span<const std::uint8_t> removal,
                          std::span<const std::uint8_t> anchors,
                          std::span<std::int32_t> priorLabels, int width, int height,
                          bool allowSame = false);
RegrowResult regrowPixels(std::span<std::int32_t> labels, std::span<const std::uint8_t> removal,
                          std::span<const std::uint8_t> anchors,
                          std::span<std::int32_t> priorLabels, int width, int height,
                          bool allowSame, RegrowScratch& scratch);

bool settleByRelabel(std::span<std::int32_t> labels, int width, int height,
                     std::span<const std::int32_t> partPixels, double minWidthPx);
bool settleByRelabel(std::span<std::int32_t> labels, int width, int height,
                     std::span<const std::int32_t> partPixels, double minWidthPx,
                     SettleArena& arena);

bool settleByWidening(std::span<std::int32_t> labels, int width, int height,
                      std::span<const std::int32_t> partPixels, double minWidthPx);
bool settleByWidening(std::span<std::int32_t> labels, int width, int height,
                      std::span<const std::int32_t> partPixels, double minWidthPx,
                      SettleArena& arena);

SliverResult removeSlivers(std::span<const std::int32_t> labels, int width, int height,
                           double minWidthPx,
                           std::optional<SliverOptions> sliverOptions = std::nullopt,
                           SliverStats* stats = nullptr);
// The same with a caller's buffers; when `analyzed` is true, `analysis` already holds the
// thin-part analysis of `labels` at minWidthPx. `analysis` is overwritten either way.
SliverResult removeSlivers(std::span<const std::int32_t> labels, int width, int height,
                           double minWidthPx, std::optional<SliverOptions> sliverOptions,
                           SliverStats* stats, SettleArena& arena, PartAnalysis& analysis,
                           bool analyzed);

}  // namespace mosavel
