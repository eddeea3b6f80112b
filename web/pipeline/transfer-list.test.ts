import { describe, expect, it } from 'vitest';
import type { ResultMessage } from '../shared/pipeline-messages';
import type { ContourSet, Puzzle } from '../shared/puzzle';
import { transferList } from './transfer-list';

describe('transferList', () => {
  it('names each ordinary buffer once, in the order of first appearance, and no shared one', () => {
    const pixelsBuffer = new ArrayBuffer(64);
    const offsetsBuffer = new ArrayBuffer(32);
    const shared = new SharedArrayBuffer(16);
    const puzzle = {
      regions: new Int32Array(pixelsBuffer, 0, 8),
      colorIndices: new Uint8Array(pixelsBuffer, 32, 8),
    } as unknown as Puzzle;
    const contours = {
      pointOffsets: new Uint32Array(offsetsBuffer, 0, 4),
      points: new Float64Array(2),
      chainLeft: new Int32Array(shared, 0, 2),
      chainRight: new Int32Array(shared, 8, 2),
      chainClosed: new Uint8Array(1),
      regionRingOffsets: new Uint32Array(offsetsBuffer, 16, 2),
      ringUseOffsets: new Uint32Array(offsetsBuffer, 24, 2),
      ringUses: new Uint32Array(0),
    } as unknown as ContourSet;
    const message: ResultMessage = { type: 'result', runId: 1, puzzle, contours, durationMs: 0 };
    const list = transferList(message);
    const { points, chainClosed, ringUses } = contours;
    const expected = [pixelsBuffer, offsetsBuffer, points.buffer, chainClosed.buffer, ringUses.buffer];
    expect(list).toHaveLength(expected.length);
    list.forEach((buffer, i) => expect(buffer).toBe(expected[i]));

    // The platform accepts the list, moves the ordinary buffers and copies the shared one.
    const copy = structuredClone(message, { transfer: list });
    expect(puzzle.regions.byteLength).toBe(0);
    expect(contours.ringUseOffsets.byteLength).toBe(0);
    expect(contours.chainLeft.byteLength).toBe(8);
    expect(copy.puzzle.colorIndices.length).toBe(8);
  });
});
