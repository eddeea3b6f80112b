// Prints the pipeline's constant tables as JSON, so that the page's tests can check that
// the page carries the same ones.
#include <cstdio>
#include <string>
#include <string_view>

#include "core/numbers.hpp"
#include "driver/detail_levels.hpp"
#include "zones/labels.hpp"

namespace {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string detailLevelsJson() {
  using mosavel::formatJsNumber;
  std::string json = "[";
  for (std::size_t i = 0; i < mosavel::detailLevels.size(); ++i) {
    const mosavel::DetailLevel& row = mosavel::detailLevels[i];
    if (i > 0) json += ',';
    json += "{\"level\":" + formatJsNumber(row.level) +
            ",\"minWidthMm\":" + formatJsNumber(row.minWidthMm) +
            ",\"minAreaMm2\":" + formatJsNumber(row.minAreaMm2) +
            ",\"preferredFontPt\":" + formatJsNumber(row.preferredFontPt) +
            ",\"expectedZones\":" + formatJsNumber(row.expectedZones) + "}";
  }
  return json + "]";
}

std::string digitMetricsJson(const mosavel::DigitMetrics& metrics) {
  using mosavel::formatJsNumber;
  std::string advances = "[";
  for (std::size_t i = 0; i < metrics.digitAdvances.size(); ++i) {
    if (i > 0) advances += ',';
    advances += formatJsNumber(metrics.digitAdvances[i]);
  }
  advances += "]";
  return "{\"family\":" + quoted(metrics.family) + ",\"style\":" + quoted(metrics.style) +
         ",\"unitsPerEm\":" + formatJsNumber(metrics.unitsPerEm) +
         ",\"ascender\":" + formatJsNumber(metrics.ascender) +
         ",\"descender\":" + formatJsNumber(metrics.descender) +
         ",\"capHeight\":" + formatJsNumber(metrics.capHeight) + ",\"digitAdvances\":" + advances +
         ",\"digitYMin\":" + formatJsNumber(metrics.digitYMin) +
         ",\"digitYMax\":" + formatJsNumber(metrics.digitYMax) +
         ",\"digitHeight\":" + formatJsNumber(metrics.digitHeight) + "}";
}

}  // namespace

int main() {
  std::string json = "{\"detailLevels\":" + detailLevelsJson() +
                     ",\"regularDigitMetrics\":" + digitMetricsJson(mosavel::regularDigitMetrics) +
                     "}\n";
  std::fputs(json.c_str(), stdout);
  return 0;
}
