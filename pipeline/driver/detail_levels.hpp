// The five detail levels: minimum zone width and area, preferred label size.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace mosavel {

struct DetailLevel {
  int level;
  double minWidthMm;
  double minAreaMm2;
  double preferredFontPt;
  int expectedZones;
};

inline constexpr std::array<DetailLevel, 5> detailLevels = {{
    {1, 6, 40, 10, 24},
    {2, 4.5, 22, 9, 40},
    {3, 3.5, 14, 8.5, 56},
    {4, 2.8, 10, 8, 60},
    {5, 2.2, 8, 7.5, 58},
}};

// The row whose level equals `level` exactly. The error names the value as the page wrote
// it (`asText`, which may be empty), or as the number's own text when there is none.
const DetailLevel& getDetailLevel(double level,
                                  std::optional<std::string_view> asText = std::nullopt);

}  // namespace mosavel
