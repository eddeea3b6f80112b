// The loader against the real module: the C++ boundary's checks, reached by bypassing the
// worker's own, must fail with the same texts as the worker's.
import { describe, expect, it } from 'vitest';
import { embeddedPipeline } from './embedded-pipeline';
import { gridSizeMessage, gridTooLargeMessage, outOfMemoryMessage, pixelBufferMessage } from './error-texts';
import { readStartMessage } from './start-request';
import { testGrid } from './test-grid';
import type { PipelineRequest } from './wasm-pipeline';

function request(fields: Partial<PipelineRequest>): PipelineRequest {
  const pixels = new Uint8Array(16);
  return { width: 2, height: 2, pixels, maxColors: 2, detail: 4, detailText: null, pxPerMm: 5, ...fields };
}

function failureOf(run: () => unknown): string {
  try {
    run();
  } catch (error) {
    return (error as Error).message;
  }
  return '';
}

describe('WebAssembly pipeline loader', () => {
  it.each([
    { name: 'negative width', fields: { width: -2 }, message: gridSizeMessage },
    { name: 'fractional height', fields: { height: 1.5 }, message: gridSizeMessage },
    { name: 'width NaN', fields: { width: NaN }, message: gridSizeMessage },
    { name: '65536 × 65536', fields: { width: 65536, height: 65536 }, message: gridTooLargeMessage },
    { name: '2^31 × 1', fields: { width: 2 ** 31, height: 1 }, message: gridTooLargeMessage },
    { name: 'short buffer', fields: { pixels: new Uint8Array(15) }, message: pixelBufferMessage },
  ])('$name: the module and the worker fail with one text', ({ fields, message }) => {
    const stages: string[] = [];
    expect(failureOf(() => embeddedPipeline().run(request(fields), (stage) => stages.push(stage)))).toBe(message);
    expect(stages).toEqual([]);
    expect(failureOf(() => readStartMessage(request(fields)))).toBe(message);
  });

  // Empty text is a text: the module must not read it as "no text" and name the number.
  it.each([
    { detailText: 'nivel «cuatro» ✓', message: 'Unknown detail level: nivel «cuatro» ✓' },
    { detailText: '', message: 'Unknown detail level: ' },
    { detailText: null, message: 'Unknown detail level: NaN' },
  ])('quotes the detail text $detailText as it was sent', ({ detailText, message }) => {
    expect(failureOf(() => embeddedPipeline().run(request({ detail: NaN, detailText }), () => {}))).toBe(message);
  });

  // 12000 × 12000 samples fit the module's 2 GB, but its first per-pixel image does not: the
  // failed allocation ends the run with the out-of-memory text, not a trap, and the module stays
  // usable. (A grid of about 22000 × 22000 instead exceeds the largest array that 32-bit sizes
  // allow and ends in the same text; it needs 2 GB of samples, so it is checked by hand:
  // a loader run on `new Uint8Array(4 * 22000 * 22000)`.)
  it('ends a grid beyond the module memory with the out-of-memory text and runs the next one', () => {
    const small = request({ width: 40, height: 30, pixels: testGrid(40, 30), maxColors: 4 });
    const before = embeddedPipeline().run(small, () => {});
    const stages: string[] = [];
    const huge = request({ width: 12000, height: 12000, pixels: new Uint8Array(4 * 12000 * 12000) });
    expect(failureOf(() => embeddedPipeline().run(huge, (stage) => stages.push(stage)))).toBe(outOfMemoryMessage);
    expect(stages).toEqual(['smooth']);
    expect(embeddedPipeline().run(small, () => {})).toEqual(before);
  });

  // A grid larger than a page needs more than the module's initial memory: the copies in and out must
  // follow the memory as it grows. Detail 6 fails only after the whole colour analysis.
  it('runs a large grid through its memory growth', () => {
    const stages: string[] = [];
    const pixels = testGrid(2400, 1800);
    const large = request({ width: 2400, height: 1800, pixels, maxColors: 12, detail: 6 });
    const run = () => embeddedPipeline().run(large, (stage) => stages.push(stage));
    expect(failureOf(run)).toBe('Unknown detail level: 6');
    expect(stages).toEqual(['smooth', 'palette']);
  });
});
