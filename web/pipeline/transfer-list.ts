// The buffers that move to the page with a result: each ordinary buffer of the ten large
// arrays once, in order of first appearance (a buffer named twice makes the post fail).
import type { ResultMessage } from '../shared/pipeline-messages';

export function transferList(message: ResultMessage): ArrayBuffer[] {
  const { puzzle, contours } = message;
  const arrays: readonly ArrayBufferView[] = [
    puzzle.regions,
    puzzle.colorIndices,
    contours.pointOffsets,
    contours.points,
    contours.chainLeft,
    contours.chainRight,
    contours.chainClosed,
    contours.regionRingOffsets,
    contours.ringUseOffsets,
    contours.ringUses,
  ];
  const buffers: ArrayBuffer[] = [];
  for (const { buffer } of arrays) {
    // A shared buffer is not an ArrayBuffer and cannot be transferred.
    if (buffer instanceof ArrayBuffer && !buffers.includes(buffer)) buffers.push(buffer);
  }
  return buffers;
}
