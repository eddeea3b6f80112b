// Prints the pipeline's constant tables as JSON, so that the page's tests can check that
// the page carries the same ones.
#include <cstdio>

#include "driver/detail_levels.hpp"
#include "json_writer.hpp"
#include "zones/labels.hpp"

namespace {

using mosavel::tools::JsonWriter;

// Writes one object per detail level, in table order and with a fixed key order, so the output
// compares field by field.
void writeDetailLevels(JsonWriter& json) {
  json.key("detailLevels");
  json.open('[');
  for (const mosavel::DetailLevel& row : mosavel::detailLevels) {
    // The comma is skipped for the first element, because open resets the writer's first-element
    // flag.
    json.comma();
    json.open('{');
    json.key("level");
    json.integer(row.level);
    json.key("minWidthMm");
    json.number(row.minWidthMm);
    json.key("minAreaMm2");
    json.number(row.minAreaMm2);
    json.key("preferredFontPt");
    json.number(row.preferredFontPt);
    json.key("expectedZones");
    json.integer(row.expectedZones);
    json.close('}');
  }
  json.close(']');
}

// Writes the font metrics that label sizing uses. The digit advances are written as an array
// through integers, which writes its own key.
void writeDigitMetrics(JsonWriter& json, const mosavel::DigitMetrics& metrics) {
  json.key("regularDigitMetrics");
  json.open('{');
  json.key("family");
  json.string(metrics.family);
  json.key("style");
  json.string(metrics.style);
  json.key("unitsPerEm");
  json.integer(metrics.unitsPerEm);
  json.key("ascender");
  json.integer(metrics.ascender);
  json.key("descender");
  json.integer(metrics.descender);
  json.key("capHeight");
  json.integer(metrics.capHeight);
  json.integers("digitAdvances", metrics.digitAdvances);
  json.key("digitYMin");
  json.integer(metrics.digitYMin);
  json.key("digitYMax");
  json.integer(metrics.digitYMax);
  json.key("digitHeight");
  json.integer(metrics.digitHeight);
  json.close('}');
}

}  // namespace

// The output is a single JSON object followed by a newline, written to standard output.
int main() {
  JsonWriter json;
  json.open('{');
  writeDetailLevels(json);
  writeDigitMetrics(json, mosavel::regularDigitMetrics);
  json.close('}');
  // The writer adds no line end of its own, so one is appended before printing.
  json.text += '\n';
  std::fputs(json.text.c_str(), stdout);
  return 0;
}
