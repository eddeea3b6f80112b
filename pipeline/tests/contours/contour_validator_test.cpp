// The validator must reject broken sets, or its passing verdicts elsewhere mean nothing.
#include "support/contour_validator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "contours/contour_driver.hpp"
#include "contours/trace.hpp"
#include "support/region_maps.hpp"

namespace mosavel {
namespace {

using testing::ContourStage;
using ::testing::IsEmpty;
using ::testing::Not;

// Copies a traced graph into an owning set that the mutations below can break.
ContourSet ownedCopy(const BoundaryGraph& graph) {
  // Rebuilds the owning set from the graph's own chain polylines, so every call returns an
  // independent copy with the graph's layout.
  return buildContourSet(graph, testing::chainPolylines(viewOf(graph)));
}

// Each mutation breaks one promise of a fresh copy, and the traced checks must report it.
// Mutations flagged simplifiedToo must also fail the looser simplified checks. A half-unit shift
// of an interior point and a reversed chain are expected to escape those looser checks.
TEST(ContourValidator, RejectsEveryKindOfBreakage) {
  // Two regions of 0 apart, a hole, a node-free island and nodes on the frame.
  const testing::RegionMap map =
      testing::asciiMap({"001110", "011110", "210113", "211113", "221113"});
  const BoundaryGraph graph = traceBoundaries(map.labels, map.width, map.height);
  // The untouched graph has to pass. Otherwise a non-empty report after a mutation would prove
  // nothing.
  ASSERT_THAT(testing::validateContours(viewOf(graph), map.labels, map.width, map.height,
                                        ContourStage::traced),
              IsEmpty());
  // Region 0 must own more than one ring. The reordering and dropping mutations below treat rings
  // 0 and 1 as region 0's.
  ASSERT_GT(graph.regionRingOffsets[1] - graph.regionRingOffsets[0], 1u);

  struct Mutation {
    const char* name;
    bool simplifiedToo;  // also caught with the simplified checks
    std::function<void(ContourSet&)> apply;
  };
  // Returns the first chain with chainClosed false. The scan has no bound, so the set must hold an
  // open chain, which the nodes on the frame provide.
  auto firstOpen = [](const ContourSet& set) {
    int c = 0;
    while (set.chainClosed[c]) ++c;
    return c;
  };
  const Mutation mutations[] = {
      {"a chain's left region changed", true,
       [](ContourSet& s) { s.chainLeft[0] = s.chainRight[0] == 3 ? 2 : 3; }},
      {"an interior point moved off its corner", false,
       [&](ContourSet& s) { s.points[2 * s.pointOffsets[firstOpen(s)] + 2] += 0.5; }},
      {"an open chain's end moved off its node", true,
       [&](ContourSet& s) { s.points[2 * s.pointOffsets[firstOpen(s)]] += 1; }},
      {"a closed chain left open", true,
       [](ContourSet& s) {
         for (int c = 0; c < s.chainCount; ++c) {
           // Points are interleaved x, y, so this index is the x of the chain's last point. Moving
           // it leaves the last point away from the first.
           if (s.chainClosed[c]) s.points[2 * (s.pointOffsets[c + 1] - 1)] += 1;
         }
       }},
      {"two uses of a ring swapped", true,
       [](ContourSet& s) {
         for (std::size_t k = 0; k + 1 < s.ringUseOffsets.size(); ++k) {
           // At least three uses are needed. Swapping the second and third then changes the cyclic
           // order, not just the starting use.
           if (s.ringUseOffsets[k + 1] - s.ringUseOffsets[k] >= 3) {
             std::swap(s.ringUses[s.ringUseOffsets[k] + 1], s.ringUses[s.ringUseOffsets[k] + 2]);
             return;
           }
         }
       }},
      {"a ring started at another use", true,
       [](ContourSet& s) {
         for (std::size_t k = 0; k + 1 < s.ringUseOffsets.size(); ++k) {
           auto begin = s.ringUses.begin() + s.ringUseOffsets[k];
           auto end = s.ringUses.begin() + s.ringUseOffsets[k + 1];
           // Rotating by one keeps the cyclic order but starts the ring at its second use, so the
           // validator must demand a fixed starting use.
           if (end - begin >= 2) {
             std::rotate(begin, begin + 1, end);
             return;
           }
         }
       }},
      {"two rings of region 0 in the other order", true,
       [](ContourSet& s) {
         // Ring 0's copy is written back from index 0, which assumes ringUseOffsets[0] is 0. Both
         // spans keep their total length, so only the boundary between them moves. For example,
         // rings of 4 and 2 uses with offsets 0, 4, 6 become 0, 2, 6.
         std::vector<std::uint32_t> first(s.ringUses.begin() + s.ringUseOffsets[0],
                                          s.ringUses.begin() + s.ringUseOffsets[1]);
         std::vector<std::uint32_t> second(s.ringUses.begin() + s.ringUseOffsets[1],
                                           s.ringUses.begin() + s.ringUseOffsets[2]);
         std::copy(second.begin(), second.end(), s.ringUses.begin());
         std::copy(first.begin(), first.end(), s.ringUses.begin() + second.size());
         s.ringUseOffsets[1] = static_cast<std::uint32_t>(second.size());
       }},
      {"a ring dropped", true,
       [](ContourSet& s) {
         // Ring 0 goes from both arrays, and the remaining offsets shift down so they start at 0
         // again. For example, offsets 0, 4, 6 become 4, 6 and then 0, 2. Each region boundary
         // after region 0 then moves down by one ring.
         const std::uint32_t drop = s.ringUseOffsets[1];
         s.ringUses.erase(s.ringUses.begin(), s.ringUses.begin() + drop);
         s.ringUseOffsets.erase(s.ringUseOffsets.begin());
         for (std::uint32_t& offset : s.ringUseOffsets) offset -= drop;
         for (std::size_t r = 1; r < s.regionRingOffsets.size(); ++r) --s.regionRingOffsets[r];
       }},
      {"a chain walked the other way", false,
       [&](ContourSet& s) {
         // Walking a chain backwards puts each region on the other side, so left and right swap.
         // Reversing the interleaved array turns x, y into y, x in reverse order, and the loop
         // swaps each pair back. For example, 1, 2, 3, 4 becomes 4, 3, 2, 1 and then 3, 4, 1, 2.
         const int c = firstOpen(s);
         std::swap(s.chainLeft[c], s.chainRight[c]);
         auto begin = s.points.begin() + 2 * s.pointOffsets[c];
         auto end = s.points.begin() + 2 * s.pointOffsets[c + 1];
         std::reverse(begin, end);
         for (auto p = begin; p != end; p += 2) std::swap(*p, *(p + 1));
       }},
      {"a wrong region count", true,
       [](ContourSet& s) {
         // The appended region gets an empty ring range, so the offsets stay consistent in size
         // while the count exceeds the labels in the map.
         ++s.regionCount;
         s.regionRingOffsets.push_back(s.regionRingOffsets.back());
       }},
  };
  for (const Mutation& mutation : mutations) {
    // A new copy for each mutation, so no change carries over to the next one.
    ContourSet set = ownedCopy(graph);
    mutation.apply(set);
    const ContourSet original = ownedCopy(graph);
    // If a mutation found nothing to change, such as no ring with three uses, the unbroken set
    // would be validated and the expectation below would fail for the wrong reason. Every mutation
    // touches at least one of these fields.
    ASSERT_FALSE(set.points == original.points && set.chainLeft == original.chainLeft &&
                 set.ringUses == original.ringUses &&
                 set.ringUseOffsets == original.ringUseOffsets &&
                 set.regionCount == original.regionCount)
        << mutation.name << " changed nothing";
    EXPECT_THAT(testing::validateContours(viewOf(set), map.labels, map.width, map.height,
                                          ContourStage::traced),
                Not(IsEmpty()))
        << mutation.name;
    if (mutation.simplifiedToo) {
      EXPECT_THAT(testing::validateContours(viewOf(set), map.labels, map.width, map.height,
                                            ContourStage::simplified),
                  Not(IsEmpty()))
          << mutation.name << " (simplified checks)";
    }
  }
}

// A 2 by 2 block of region 1 inside a 4 by 4 frame of region 0 gives one inner loop, taken here as
// chain 1. Setting the y of its first point to 0 drags it onto the top edge of the frame.
TEST(ContourValidator, BruteForceFindsACrossingPlantedInAFinalSet) {
  const testing::RegionMap map = testing::asciiMap({"0000", "0110", "0110", "0000"});
  ContourSet set = traceContours(map.labels, 4, 4).contours;
  ASSERT_THAT(testing::bruteForceConflicts(viewOf(set)), IsEmpty());
  // Push one point of the inner loop onto the frame.
  set.points[2 * set.pointOffsets[1] + 1] = 0;
  EXPECT_THAT(testing::bruteForceConflicts(viewOf(set)), Not(IsEmpty()));
  // The window covers only the area beyond 3.5 on both axes, away from the moved point. Restricted
  // to it, the check must find nothing.
  const testing::CropWindow far{3.5, 3.5, 4, 4};
  EXPECT_THAT(testing::bruteForceConflicts(viewOf(set), &far), IsEmpty());
}

}  // namespace
}  // namespace mosavel
