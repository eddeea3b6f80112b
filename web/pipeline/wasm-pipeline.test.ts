// The loader against the real module: the C++ boundary's checks, reached by bypassing the
// worker's own, must fail with the same texts as the worker's.
import { describe, expect, it } from 'vitest';
import { embeddedPipeline } from './embedded-pipeline';
import { gridSizeMessage, gridTooLargeMessage, pixelBufferMessage } from './error-texts';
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

  // A grid larger than a page needs more than the module's initial memory: the copies in and out must
  // follow the memory as it grows. Detail 6 fails only after the whole colour analysis.
  it('runs a large grid through its memory growth', () => {
    const stages: string[] = [];
    const pixels = testGrid(2000, 1500);
    const large = request({ width: 2000, height: 1500, pixels, maxColors: 12, detail: 6 });
    const run = () => embeddedPipeline().run(large, (stage) => stages.push(stage));
    expect(failureOf(run)).toBe('Unknown detail level: 6');
    expect(stages).toEqual(['smooth', 'palette']);
  });
});
