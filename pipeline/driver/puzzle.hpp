// The pipeline's result records: the puzzle, its zones and their labels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zones/final_colors.hpp"

namespace mosavel {

struct ZoneLabel {
  double x = 0;
  double y = 0;
  double fontPt = 0;
  std::string text;
};

struct Zone {
  std::int32_t id = 0;
  std::int32_t color = 0;
  std::int32_t area = 0;
  std::optional<ZoneLabel> label;
};

struct Puzzle {
  int width = 0;
  int height = 0;
  double pxPerMm = 5;
  double detail = 0;
  double maxColors = 0;
  std::vector<std::int32_t> regions;
  std::vector<std::uint8_t> colorIndices;
  std::vector<Zone> zones;
  std::vector<FinalColor> colors;
};

}  // namespace mosavel
