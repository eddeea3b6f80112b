/*
 * Serialises a PuzzleBuild to JSON through JsonWriter, writing a "puzzle" object (size, settings,
 * region and colour-index arrays, zones, colours) and then a "contours" object (counts and flat
 * offset and index arrays). Fields come out in exactly the order of the calls, so reordering them
 * changes the output. Arrays of records call comma before each element and writeZone or writeColor
 * for its body. Everything accumulates in json.text, which is returned whole.
 */
#include "result_json.hpp"

#include "json_writer.hpp"

namespace mosavel::tools {
namespace {

// Writes id, color and area, then label as null when the zone has none, otherwise as an object
// with position, font size and text.
void writeZone(JsonWriter& json, const Zone& zone) {
  json.open('{');
  json.key("id");
  json.integer(zone.id);
  json.key("color");
  json.integer(zone.color);
  json.key("area");
  json.integer(zone.area);
  json.key("label");
  if (zone.label) {
    json.open('{');
    json.key("x");
    json.number(zone.label->x);
    json.key("y");
    json.number(zone.label->y);
    json.key("fontPt");
    json.number(zone.label->fontPt);
    json.key("text");
    json.string(zone.label->text);
    json.close('}');
  } else {
    // The null literal is appended to the raw text straight after its key.
    json.text += "null";
  }
  json.close('}');
}

void writeColor(JsonWriter& json, const FinalColor& color) {
  json.open('{');
  json.key("number");
  json.integer(color.number);
  json.key("oklab");
  json.open('[');
  // oklab values go out as numbers and rgb values as integers, each preceded by comma.
  for (double value : color.oklab) {
    json.comma();
    json.number(value);
  }
  json.close(']');
  json.key("rgb");
  json.open('[');
  for (int value : color.rgb) {
    json.comma();
    json.integer(value);
  }
  json.close(']');
  json.key("hex");
  json.string(color.hex);
  json.key("pixels");
  json.integer(color.pixels);
  json.close('}');
}

}  // namespace

std::string resultJson(const PuzzleBuild& build) {
  const Puzzle& puzzle = build.puzzle;
  const ContourSet& contours = build.contours;
  JsonWriter json;
  json.open('{');
  json.key("puzzle");
  json.open('{');
  json.key("width");
  json.integer(puzzle.width);
  json.key("height");
  json.integer(puzzle.height);
  json.key("pxPerMm");
  json.number(puzzle.pxPerMm);
  json.key("detail");
  json.number(puzzle.detail);
  json.key("maxColors");
  json.number(puzzle.maxColors);
  // regions and colorIndices go through the integers helper, which takes the key itself.
  json.integers("regions", puzzle.regions);
  json.integers("colorIndices", puzzle.colorIndices);
  json.key("zones");
  json.open('[');
  for (const Zone& zone : puzzle.zones) {
    json.comma();
    writeZone(json, zone);
  }
  json.close(']');
  json.key("colors");
  json.open('[');
  for (const FinalColor& color : puzzle.colors) {
    json.comma();
    writeColor(json, color);
  }
  json.close(']');
  // Closes the puzzle object before the sibling contours object opens.
  json.close('}');
  json.key("contours");
  json.open('{');
  json.key("width");
  json.integer(contours.width);
  json.key("height");
  json.integer(contours.height);
  json.key("regionCount");
  json.integer(contours.regionCount);
  json.key("chainCount");
  json.integer(contours.chainCount);
  json.integers("pointOffsets", contours.pointOffsets);
  // points is the only contour array written with numbers instead of integers.
  json.numbers("points", contours.points);
  json.integers("chainLeft", contours.chainLeft);
  json.integers("chainRight", contours.chainRight);
  json.integers("chainClosed", contours.chainClosed);
  json.integers("regionRingOffsets", contours.regionRingOffsets);
  json.integers("ringUseOffsets", contours.ringUseOffsets);
  json.integers("ringUses", contours.ringUses);
  json.close('}');
  // Closes the outer object that holds puzzle and contours.
  json.close('}');
  return json.text;
}

}  // namespace mosavel::tools
