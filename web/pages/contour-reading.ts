// Reading the contour set the worker posts: a chain's points, a region's rings and a ring's
// outline. A ring use u walks chain u >>> 1, backwards when u & 1; each use leaves out the last
// point of its walk, which is the first point of the next use.
import type { ContourSet } from '../shared/puzzle';

/** The chain's x, y pairs: a view into `points`, not a copy. */
export function chainPoints(contours: ContourSet, chain: number): Float64Array {
  const offsets = contours.pointOffsets;
  return contours.points.subarray(2 * offsets[chain]!, 2 * offsets[chain + 1]!);
}

/** Ring indices `start` up to, not including, `end`. */
export function regionRingRange(contours: ContourSet, region: number): { readonly start: number; readonly end: number } {
  return { start: contours.regionRingOffsets[region]!, end: contours.regionRingOffsets[region + 1]! };
}

/** A new sequence of x, y pairs: the ring's outline, which closes from its last point to its first. */
export function ringPoints(contours: ContourSet, ring: number): Float64Array {
  const { pointOffsets, ringUses } = contours;
  const first = contours.ringUseOffsets[ring]!;
  const end = contours.ringUseOffsets[ring + 1]!;
  let count = 0;
  for (let i = first; i < end; i++) {
    const chain = ringUses[i]! >>> 1;
    count += pointOffsets[chain + 1]! - pointOffsets[chain]! - 1;
  }

  const outline = new Float64Array(2 * count);
  let at = 0;
  for (let i = first; i < end; i++) {
    const use = ringUses[i]!;
    const walk = chainPoints(contours, use >>> 1);
    if ((use & 1) === 0) {
      outline.set(walk.subarray(0, walk.length - 2), at);
      at += walk.length - 2;
    } else {
      // From the last point down to the second.
      for (let p = walk.length - 2; p > 0; p -= 2) {
        outline[at++] = walk[p]!;
        outline[at++] = walk[p + 1]!;
      }
    }
  }
  return outline;
}
