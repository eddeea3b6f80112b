#include "zones/labels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "support/pipeline_errors.hpp"
#include "zones/zone_test_support.hpp"

namespace mosavel {
namespace {

using testing::LabelMap;
using testing::parseMap;
using testing::rectangleMap;

std::vector<std::pair<std::int32_t, LabelPlacement>> contents(const LabelPlacements& placements) {
  std::vector<std::pair<std::int32_t, LabelPlacement>> out;
  placements.forEach([&](std::int32_t id, const LabelPlacement& p) { out.emplace_back(id, p); });
  return out;
}

// Places labels on `map` with its brute-force distance field; every region's text is `text`.
LabelPlacements place(const LabelMap& map, std::vector<std::int32_t> ids, const std::string& text,
                      const LabelOptions& options, const LabelHints* hints = nullptr) {
  std::vector<float> distance = testing::bruteDistanceToBoundary(map.labels, map.width, map.height);
  return placeLabels(
      map.labels, map.width, map.height, distance, ids,
      [&](std::int32_t) -> std::string_view { return text; }, options, hints);
}

std::int32_t pixelAt(const LabelMap& map, int x, int y) {
  return y * map.width + x;
}

TEST(MeasureLabel, BoxesOfTheRegularFace) {
  LabelSize size = measureLabel("12", 8);
  EXPECT_NEAR(size.width, 13.42, 5e-3);
  EXPECT_NEAR(size.height, 9.765, 5e-4);
  EXPECT_EQ(measureLabel("", 8).width, 0);
  EXPECT_EQ(measureLabel("", 8).height, size.height);
  EXPECT_EQ(measureLabel("12", 8, 10).width, 2 * size.width);

  // Columns and rows reached on each side of the centre pixel: ceil(half - 0.5).
  struct Case {
    const char* text;
    double pt;
    int columns;
    int rows;
  };
  for (Case c : {Case{"12", 8, 21, 17}, Case{"1", 10, 15, 19}, Case{"30", 7.5, 23, 17}}) {
    double pts[] = {c.pt};
    LabelBoxes boxes = labelBoxes(c.text, pts, 3, 5, regularDigitMetrics);
    EXPECT_EQ(2 * std::ceil(boxes.halfWidth[0] - 0.5) + 1, c.columns) << c.text;
    EXPECT_EQ(2 * std::ceil(boxes.halfHeight[0] - 0.5) + 1, c.rows) << c.text;
  }
  double eight[] = {8};
  LabelBoxes boxes = labelBoxes("12", eight, 3, 5, regularDigitMetrics);
  EXPECT_NEAR(boxes.halfWidth[0], 9.71, 5e-3);
  EXPECT_NEAR(boxes.halfHeight[0], 7.88, 5e-3);
  EXPECT_EQ(boxes.minDistance[0], boxes.halfHeight[0] - 0.5 - labelEpsilon);
}

TEST(MeasureLabel, RejectsEveryNonDigit) {
  // '/' and ':' sit just below and above the digits; bytes above 127 are negative chars.
  const std::vector<std::string> texts = {
      "1a", "/", ":", " 1", "1\x80", "\xff", std::string("1\0", 2)};
  for (const std::string& text : texts) {
    EXPECT_EQ(testing::rangeErrorOf([&] { measureLabel(text, 8); }),
              "Labels are made of digits only: \"" + text + "\".");
  }
  EXPECT_NO_THROW(measureLabel("0123456789", 8));
}

TEST(FontSteps, LargestFirstRoundedToThousandths) {
  struct Case {
    double preferred;
    double min;
    double step;
    std::vector<double> steps;
  };
  const Case cases[] = {
      {10, 7, 0.5, {10, 9.5, 9, 8.5, 8, 7.5, 7}},
      {9, 7, 0.5, {9, 8.5, 8, 7.5, 7}},
      {8.5, 7, 0.5, {8.5, 8, 7.5, 7}},
      {8, 7, 0.5, {8, 7.5, 7}},
      {7.5, 7, 0.5, {7.5, 7}},
      {6.5, 7, 0.5, {6.5}},
      // 8 - 3 × 0.3 is 7.1000000000000005 before rounding.
      {8, 7, 0.3, {8, 7.7, 7.4, 7.1}},
      // The minimum is reached within the tolerance.
      {8, 7.0000000005, 0.5, {8, 7.5, 7}},
      // Halves go upwards, also below zero: -2062.5 thousandths give -2.062.
      {7.0625, 7, 1, {7.063}},
      {-2.0625, -3, 1, {-2.062}},
      // A step that is not positive cannot reach the minimum: only the preferred size.
      {8, 7, 0, {8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fontSteps(c.preferred, c.min, c.step), c.steps) << c.preferred << " " << c.step;
  }
  EXPECT_EQ(fontSteps(7.5)[0], 7.5);
}

TEST(BoxFitsInRegion, MayTouchTheImageEdgeButNotReachBeyond) {
  // Region 1 fills rows 0-2; a box of 3 rows around row 1 touches row 0 and fits, around row
  // 0 it would start above the image.
  LabelMap map = parseMap({
      "11111",
      "11111",
      "11111",
      "00000",
  });
  EXPECT_TRUE(boxFitsInRegion(map.labels, 5, 4, 1, pixelAt(map, 2, 1), 1.4, 1.4));
  EXPECT_FALSE(boxFitsInRegion(map.labels, 5, 4, 1, pixelAt(map, 2, 0), 1.4, 1.4));
  EXPECT_TRUE(boxFitsInRegion(map.labels, 5, 4, 1, pixelAt(map, 2, 1), 2.5, 1.4));
  EXPECT_FALSE(boxFitsInRegion(map.labels, 5, 4, 1, pixelAt(map, 2, 1), 2.6, 1.4));
  EXPECT_FALSE(boxFitsInRegion(map.labels, 5, 4, 1, pixelAt(map, 2, 1), 1.4, 1.6));
  // Exactly half a pixel reaches no neighbour: the edge alone is not an overlap.
  EXPECT_TRUE(boxFitsInRegion(map.labels, 5, 4, 1, pixelAt(map, 2, 2), 0.5, 0.5));
  EXPECT_FALSE(boxFitsInRegion(map.labels, 5, 4, 1, pixelAt(map, 2, 2), 0.5, 0.51));
}

TEST(BoxFitsInRegion, ExtremeHalfSizesBehaveAsComparisonsInDouble) {
  LabelMap map = parseMap({
      "000",
      "010",
      "000",
  });
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double halfWidth;
    double halfHeight;
    bool fits;
  };
  const Case cases[] = {
      {nan, 0.5, true},     // the column range is NaN: nothing is scanned
      {0.5, nan, true},     //
      {-5, 0.5, true},      // inverted: x0 > x1, an empty box
      {0.5, -5, true},      //
      {-inf, 0.5, true},    //
      {-1e300, 0.5, true},  //
      {inf, 0.5, false},    // reaches beyond the image
      {1e300, 0.5, false},  //
      {nan, 2, false},      // the rows still reach beyond the image
      {1, 0.5, false},      // covers region 0
      {0.5, 0.5, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(boxFitsInRegion(map.labels, 3, 3, 1, 4, c.halfWidth, c.halfHeight), c.fits)
        << c.halfWidth << " " << c.halfHeight;
  }
  // Off-grid pixels are decided by the same comparisons, without indexing outside.
  EXPECT_FALSE(boxFitsInRegion(map.labels, 3, 3, 1, -1, 0.5, 0.5));
  EXPECT_FALSE(boxFitsInRegion(map.labels, 3, 3, 1, 9, 0.5, 0.5));
  EXPECT_FALSE(boxFitsInRegion(map.labels, 0, 3, 1, 4, 0.5, 0.5));
}

TEST(NudgeOffsets, NearestFirstThenRowsThenColumns) {
  std::vector<NudgeOffset> offsets = nudgeOffsets(3);
  ASSERT_EQ(offsets.size(), 48u);
  const std::vector<NudgeOffset> first = {{0, -1},  {-1, 0}, {1, 0},   {0, 1},  {-1, -1}, {1, -1},
                                          {-1, 1},  {1, 1},  {0, -2},  {-2, 0}, {2, 0},   {0, 2},
                                          {-1, -2}, {1, -2}, {-2, -1}, {2, -1}};
  const std::vector<NudgeOffset> last = {{-3, -3}, {3, -3}, {-3, 3}, {3, 3}};
  EXPECT_EQ(std::vector<NudgeOffset>(offsets.begin(), offsets.begin() + 16), first);
  EXPECT_EQ(std::vector<NudgeOffset>(offsets.end() - 4, offsets.end()), last);
  EXPECT_TRUE(nudgeOffsets(0).empty());
  EXPECT_EQ(nudgeOffsets(1).size(), 8u);
  EXPECT_EQ(nudgeOffsets(5).size(), 120u);
}

LabelOptions optionsAt(double preferredPt) {
  LabelOptions options;
  options.preferredPt = preferredPt;
  return options;
}

TEST(PlaceLabels, RectanglesTakeTheLargestSizeThatFits) {
  // "12" at 8 pt needs 21 × 17 pixels, at 7.5 pt 19 × 17, at 7 pt 19 × 15.
  struct Case {
    int w;
    int h;
    double fontPt;  // 0: no place
  };
  for (Case c :
       {Case{21, 17, 8}, Case{20, 17, 7.5}, Case{22, 16, 7}, Case{18, 17, 0}, Case{21, 14, 0}}) {
    LabelMap map = rectangleMap(c.w + 4, c.h + 4, 2, 2, c.w, c.h, 1);
    LabelPlacements result = place(map, {1}, "12", optionsAt(8));
    const LabelPlacement* placement = result.find(1);
    if (c.fontPt == 0) {
      EXPECT_EQ(placement, nullptr) << c.w << " × " << c.h;
      continue;
    }
    ASSERT_NE(placement, nullptr) << c.w << " × " << c.h;
    EXPECT_EQ(placement->fontPt, c.fontPt) << c.w << " × " << c.h;
    double pts[] = {c.fontPt};
    LabelBoxes boxes = labelBoxes("12", pts, 3, 5, regularDigitMetrics);
    EXPECT_TRUE(boxFitsInRegion(map.labels, map.width, map.height, 1, placement->pixel,
                                boxes.halfWidth[0], boxes.halfHeight[0]));
  }
}

TEST(PlaceLabels, APass2NudgeKeepsThePreferredSize) {
  // In a 21 × 17 rectangle the best pixel is the first of the widest row's plateau, two
  // columns left of the centre: its box fails, the nudge (2, 0) fits at 8 pt.
  LabelMap map = rectangleMap(25, 21, 2, 2, 21, 17, 1);
  LabelPlacements result = place(map, {1}, "12", optionsAt(8));
  ASSERT_TRUE(result.contains(1));
  EXPECT_EQ(*result.find(1), (LabelPlacement{pixelAt(map, 12, 10), 8}));

  // Without nudges nothing fits at any size: the plateau's other pixels, the only extra
  // candidates, lie closer than the spacing to the best pixel.
  LabelOptions still = optionsAt(8);
  still.nudgePx = 0;
  EXPECT_TRUE(place(map, {1}, "12", still).empty());
}

TEST(PlaceLabels, ResultListsPass1PlacementsBeforePass2Ones) {
  // Region 1 (21 × 17) needs pass 2, region 2 (30 × 30) fits in pass 1, region 3 fits nowhere.
  LabelMap map = rectangleMap(60, 40, 2, 2, 21, 17, 1);
  for (int y = 5; y < 35; ++y) {
    for (int x = 28; x < 58; ++x) map.labels[static_cast<std::size_t>(y) * 60 + x] = 2;
  }
  for (int x = 0; x < 5; ++x) map.labels[static_cast<std::size_t>(38) * 60 + x] = 3;
  LabelPlacements result = place(map, {1, 2, 3}, "12", optionsAt(8));
  auto entries = contents(result);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, 2);
  EXPECT_EQ(entries[1].first, 1);
  // Listed the other way round, both pass-1 and pass-2 groups keep the list order.
  LabelPlacements reversed = place(map, {3, 2, 1}, "12", optionsAt(8));
  EXPECT_EQ(contents(reversed), entries);
}

TEST(PlaceLabels, HintsAreTriedFirstWhenInTheirRegion) {
  LabelMap map = rectangleMap(40, 30, 2, 2, 36, 26, 1);
  std::vector<float> distance = testing::bruteDistanceToBoundary(map.labels, 40, 30);
  auto run = [&](const LabelHints* hints) {
    return placeLabels(
        map.labels, 40, 30, distance, std::vector<std::int32_t>{1},
        [](std::int32_t) { return std::string("7"); }, optionsAt(8), hints);
  };
  LabelPlacements plain = run(nullptr);
  ASSERT_TRUE(plain.contains(1));
  std::int32_t best = plain.find(1)->pixel;

  struct Case {
    const char* name;
    std::int32_t hint;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"a hint that fits wins over the best pixel", pixelAt(map, 15, 14), pixelAt(map, 15, 14)},
      {"a hint in another region is ignored", pixelAt(map, 0, 0), best},
      {"a hint beyond the grid is ignored", 40 * 30, best},
      {"a hint before the grid is ignored", -1, best},
      {"a hint equal to the best pixel", best, best},
      {"a hint whose box does not fit gives way to the best pixel", pixelAt(map, 3, 3), best},
  };
  for (const Case& c : cases) {
    LabelHints hints;
    hints.set(1, c.hint);
    hints.set(0, pixelAt(map, 15, 14));  // a hint for an unlisted region changes nothing
    LabelPlacements result = run(&hints);
    ASSERT_TRUE(result.contains(1)) << c.name;
    EXPECT_EQ(*result.find(1), (LabelPlacement{c.expected, 8})) << c.name;
  }
}

// "1" at 7 pt with 1 pixel of clearance: a box of 7 × 11 pixels, minDistance and spacing
// 2.98 pixels.
LabelOptions narrowOptions(int extraCandidates, int nudgePx) {
  LabelOptions options = optionsAt(7);
  options.clearanceMm = 0.2;
  options.extraCandidates = extraCandidates;
  options.nudgePx = nudgePx;
  return options;
}

TEST(PlaceLabels, ExtrasCloserThanTheSpacingArePassedOver) {
  // A 7 × 11 column: the plateau of distance 3 runs down its middle from row 5 to row 9; the
  // best pixel is row 5, the box fits only on row 7, two pixels from it, and the one extra
  // taken (row 8) is too low. Only a nudge reaches row 7.
  LabelMap map = rectangleMap(11, 15, 2, 2, 7, 11, 1);
  EXPECT_TRUE(place(map, {1}, "1", narrowOptions(8, 0)).empty());
  LabelPlacements nudged = place(map, {1}, "1", narrowOptions(8, 2));
  ASSERT_TRUE(nudged.contains(1));
  EXPECT_EQ(nudged.find(1)->pixel, pixelAt(map, 5, 7));
}

TEST(PlaceLabels, ARegionTakesAtMostTheExtraCandidateLimit) {
  // The best pixel (4, 9) and the extras in order, (4, 12) on the distance-4 ridge, then
  // (5, 3) and (5, 6) on the distance-3 column, spaced at least 2.98 apart; only the third
  // extra's box fits.
  LabelMap map = parseMap({
      "0011111110",
      "0011111110",
      "0011111110",
      "0011111110",
      "0011111110",
      "0011111110",
      "1111111110",
      "1111111110",
      "1111111110",
      "1111111110",
      "1111111110",
      "1111111110",
      "1111111110",
      "1111111110",
      "1111111110",
      "1111111110",
      "1111111110",
  });
  for (int limit : {0, 1, 2}) {
    EXPECT_TRUE(place(map, {1}, "1", narrowOptions(limit, 0)).empty()) << limit;
  }
  for (int limit : {3, 8}) {
    LabelPlacements result = place(map, {1}, "1", narrowOptions(limit, 0));
    ASSERT_TRUE(result.contains(1)) << limit;
    EXPECT_EQ(*result.find(1), (LabelPlacement{pixelAt(map, 5, 6), 7})) << limit;
  }
}

TEST(PlaceLabels, BestPixelIsTheFirstOfAPlateau) {
  // A 9 × 3 bar: the middle row from column 1 to 7 has distance 1; the first is the best.
  LabelMap map = rectangleMap(11, 5, 1, 1, 9, 3, 1);
  LabelOptions options = optionsAt(1);
  options.minPt = 1;
  options.clearanceMm = 0;
  LabelPlacements result = place(map, {1}, "1", options);
  ASSERT_TRUE(result.contains(1));
  EXPECT_EQ(result.find(1)->pixel, pixelAt(map, 2, 2));
}

TEST(PlaceLabels, EmptyListsAndMissingRegions) {
  LabelMap map = rectangleMap(30, 30, 2, 2, 26, 26, 1);
  EXPECT_TRUE(place(map, {}, "1", optionsAt(8)).empty());
  // Region 5 has no pixel, -2 is no region id: neither is placed, and neither is an error.
  LabelPlacements result = place(map, {5, -2, 1}, "1", optionsAt(8));
  EXPECT_EQ(result.size(), 1u);
  EXPECT_TRUE(result.contains(1));
}

TEST(PlaceLabels, ABadTextEndsTheCall) {
  LabelMap map = rectangleMap(30, 30, 2, 2, 26, 26, 1);
  std::vector<float> distance = testing::bruteDistanceToBoundary(map.labels, 30, 30);
  EXPECT_EQ(testing::rangeErrorOf([&] {
              placeLabels(
                  map.labels, 30, 30, distance, std::vector<std::int32_t>{1, 0},
                  [](std::int32_t id) { return id == 0 ? std::string("1a") : std::string("1"); },
                  optionsAt(8));
            }),
            "Labels are made of digits only: \"1a\".");
}

TEST(PlaceLabels, ShortInputsReadAsNoRegion) {
  // Labels and distances shorter than the grid read as no region and NaN beyond their end.
  LabelMap map = rectangleMap(30, 30, 0, 0, 30, 30, 1);
  std::vector<float> distance = testing::bruteDistanceToBoundary(map.labels, 30, 30);
  std::vector<std::int32_t> ids = {1};
  auto text = [](std::int32_t) { return std::string_view("1"); };
  std::span<const std::int32_t> labels(map.labels);
  EXPECT_TRUE(placeLabels(labels, 30, 30, distance, ids, text, optionsAt(8)).contains(1));
  EXPECT_FALSE(
      placeLabels(labels.first(10), 30, 30, distance, ids, text, optionsAt(8)).contains(1));
  EXPECT_FALSE(placeLabels(labels, 30, 30, std::span<const float>(distance).first(10), ids, text,
                           optionsAt(8))
                   .contains(1));
}

}  // namespace
}  // namespace mosavel
