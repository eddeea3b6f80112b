// Prints the pipeline's constant tables as JSON, so that the page's tests can check that
// the page carries the same ones.
#include <cstdio>
#include <string>

#include "core/numbers.hpp"
#include "driver/detail_levels.hpp"

int main() {
  using mosavel::formatJsNumber;
  std::string json = "{\"detailLevels\":[";
  for (std::size_t i = 0; i < mosavel::detailLevels.size(); ++i) {
    const mosavel::DetailLevel& row = mosavel::detailLevels[i];
    if (i > 0) json += ',';
    json += "{\"level\":" + formatJsNumber(row.level) + ",\"minWidthMm\":" +
            formatJsNumber(row.minWidthMm) + ",\"minAreaMm2\":" + formatJsNumber(row.minAreaMm2) +
            ",\"preferredFontPt\":" + formatJsNumber(row.preferredFontPt) +
            ",\"expectedZones\":" + formatJsNumber(row.expectedZones) + "}";
  }
  json += "]}\n";
  std::fputs(json.c_str(), stdout);
  return 0;
}
