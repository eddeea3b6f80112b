import { describe, expect, it } from 'vitest';
import { chainPoints, regionRingRange, ringPoints } from './contour-reading';
import { contourSetOf, holeChains, oneZone, threeByThreeWithHole, twoByOne } from './test-support';

// Twice the signed area in grid coordinates (y down): negative for an outer ring, positive for a hole.
function shoelace(points: Float64Array): number {
  let sum = 0;
  for (let i = 0; i < points.length; i += 2) {
    const j = (i + 2) % points.length;
    sum += points[i]! * points[j + 1]! - points[j]! * points[i + 1]!;
  }
  return sum;
}

describe('chainPoints', () => {
  it('is a view of the chain pairs, not a copy', () => {
    const points = chainPoints(twoByOne, 1);
    expect([...points]).toEqual([1, 0, 1, 1]);
    expect(points.buffer).toBe(twoByOne.points.buffer);
    expect(points.byteOffset).toBe(8 * 8);
    expect([...chainPoints(twoByOne, 2)]).toEqual([1, 0, 0, 0, 0, 1, 1, 1]);
  });
});

describe('regionRingRange', () => {
  it('gives each region its rings', () => {
    expect(regionRingRange(threeByThreeWithHole, 0)).toEqual({ start: 0, end: 2 });
    expect(regionRingRange(threeByThreeWithHole, 1)).toEqual({ start: 2, end: 3 });
  });

  it('gives a region without pixels an empty range', () => {
    const frame = { points: [0, 0, 1, 0, 1, 1, 0, 1, 0, 0], left: -1, right: 2, closed: true };
    const gap = contourSetOf(1, 1, [frame], [[], [], [[1]]]);
    expect(regionRingRange(gap, 1)).toEqual({ start: 0, end: 0 });
    expect(regionRingRange(gap, 2)).toEqual({ start: 0, end: 1 });
  });
});

describe('ringPoints', () => {
  it.each([
    { name: '2 × 1, region 0: a backward use, then a forward one', set: twoByOne, ring: 0, outline: [1, 1, 1, 0, 0, 0, 0, 1], area: -2 },
    { name: '2 × 1, region 1', set: twoByOne, ring: 1, outline: [1, 1, 2, 1, 2, 0, 1, 0], area: -2 },
    { name: 'the outer ring round a hole', set: threeByThreeWithHole, ring: 0, outline: [0, 0, 0, 3, 3, 3, 3, 0], area: -18 },
    { name: 'the hole', set: threeByThreeWithHole, ring: 1, outline: [1, 1, 2, 1, 2, 2, 1, 2], area: 2 },
    { name: 'the zone inside the hole', set: threeByThreeWithHole, ring: 2, outline: [1, 1, 1, 2, 2, 2, 2, 1], area: -2 },
    { name: 'a lone zone', set: oneZone, ring: 0, outline: [0, 0, 0, 1, 1, 1, 1, 0], area: -2 },
  ])('reads $name', ({ set, ring, outline, area }) => {
    const points = ringPoints(set, ring);
    expect([...points]).toEqual(outline);
    expect(shoelace(points)).toBe(area);
  });

  // A simplified border with an off-lattice point, walked both ways by its two zones.
  it('walks a backward use from the last point down to the second', () => {
    const bent = contourSetOf(
      2,
      1,
      [
        { points: [1, 0, 2, 0, 2, 1, 1, 1], left: -1, right: 1 },
        { points: [1, 0, 1.25, 0.4, 1.2, 0.75, 1, 1], left: 1, right: 0 },
        { points: [1, 0, 0, 0, 0, 1, 1, 1], left: 0, right: -1 },
      ],
      [[[3, 4]], [[1, 2]]],
    );
    expect([...ringPoints(bent, 0)]).toEqual([1, 1, 1.2, 0.75, 1.25, 0.4, 1, 0, 0, 0, 0, 1]);
    expect([...ringPoints(bent, 1)]).toEqual([1, 1, 2, 1, 2, 0, 1, 0, 1.25, 0.4, 1.2, 0.75]);
  });

  it('returns a new array', () => {
    const points = ringPoints(threeByThreeWithHole, 1);
    expect(points.buffer).not.toBe(threeByThreeWithHole.points.buffer);
    points[0] = 99;
    expect(ringPoints(threeByThreeWithHole, 1)[0]).toBe(1);
    expect(holeChains[1]!.points[0]).toBe(1);
  });
});
