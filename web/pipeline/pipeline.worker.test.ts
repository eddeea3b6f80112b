// The worker script as the page runs it, on a fake worker global scope, with the real
// WebAssembly pipeline. Posts go through structuredClone with their transfer lists, so a
// buffer named twice fails the post and a transferred buffer is emptied, as on the page.
import { describe, expect, it, vi } from 'vitest';
import type { ProgressMessage, ResultMessage, WorkerMessage } from '../shared/pipeline-messages';
import { pipelineStages } from '../shared/pipeline-messages';
import { gridSizeMessage, gridTooLargeMessage, pixelBufferMessage, pxPerMmMessage } from './error-texts';
import { plainArrays } from './result-json';
import { testGrid } from './test-grid';

interface Post {
  readonly sent: WorkerMessage;
  readonly transfer: Transferable[];
  readonly received: WorkerMessage;
}

const listeners: { type: string; listener: (event: { data: unknown }) => void }[] = [];
const posts: Post[] = [];
vi.stubGlobal('self', {
  addEventListener(type: string, listener: (event: { data: unknown }) => void) {
    listeners.push({ type, listener });
  },
  postMessage(message: WorkerMessage, transfer: Transferable[]) {
    const received = structuredClone(message, { transfer });
    posts.push({ sent: message, transfer, received });
  },
});
await import('./pipeline.worker');
const listenersAtLoad = [...listeners];

// Delivers one message event and returns what the worker posted in answer.
function deliver(data: unknown): Post[] {
  posts.length = 0;
  for (const { listener } of listeners) listener({ data });
  return [...posts];
}

function received(data: unknown): WorkerMessage[] {
  return deliver(data).map((post) => post.received);
}

const maxColorsMessage = 'maxColors must be an integer from 1 to 255.';
const paletteSizeMessage = 'The palette must have from 1 to 256 entries.';
const colourStages = ['smooth', 'palette'];

const width = 96;
const height = 72;
function start(fields: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    type: 'start',
    runId: 7,
    width,
    height,
    pixels: testGrid(width, height),
    maxColors: 6,
    detail: 4,
    pxPerMm: 5,
    ...fields,
  };
}

function stagesOf(messages: readonly WorkerMessage[]): string[] {
  return messages.filter((m): m is ProgressMessage => m.type === 'progress').map((m) => m.stage);
}

function withoutDuration(messages: readonly WorkerMessage[]): unknown {
  return JSON.parse(
    JSON.stringify(messages, (key, value: unknown) => (key === 'durationMs' ? undefined : plainArrays(key, value))),
  );
}

describe('pipeline worker', () => {
  it('registers one message listener when its script loads', () => {
    expect(listenersAtLoad.map((entry) => entry.type)).toEqual(['message']);
  });

  // Six stages in order, then the result, all with the start message's run id.
  it('answers a valid start message with six stages and one result', () => {
    const messages = received(start());
    expect(messages.map((m) => m.type)).toEqual([...pipelineStages.map(() => 'progress'), 'result']);
    expect(stagesOf(messages)).toEqual([...pipelineStages]);
    expect(messages.every((m) => m.runId === 7)).toBe(true);
  });

  it('posts a puzzle and contour set with the fields, array types and sizes of the protocol', () => {
    const { pxPerMm: _absent, ...withoutDensity } = start({ maxColors: 5, detail: 3 });
    const result = received(withoutDensity).at(-1) as ResultMessage;
    expect(result.type).toBe('result');
    expect(Object.keys(result)).toEqual(['type', 'runId', 'puzzle', 'contours', 'durationMs']);
    expect(Number.isInteger(result.durationMs)).toBe(true);
    expect(result.durationMs).toBeGreaterThanOrEqual(0);

    const { puzzle, contours } = result;
    expect(Object.keys(puzzle)).toEqual([
      'width',
      'height',
      'pxPerMm',
      'detail',
      'maxColors',
      'regions',
      'colorIndices',
      'zones',
      'colors',
    ]);
    expect([puzzle.width, puzzle.height, puzzle.pxPerMm, puzzle.detail, puzzle.maxColors]).toEqual([
      width,
      height,
      5,
      3,
      5,
    ]);
    expect(puzzle.regions).toBeInstanceOf(Int32Array);
    expect(puzzle.colorIndices).toBeInstanceOf(Uint8Array);
    expect(puzzle.regions.length).toBe(width * height);
    expect(puzzle.colorIndices.length).toBe(width * height);

    // One zone per region id, in id order; every pixel of a zone has the zone's colour.
    const areas = new Array<number>(puzzle.zones.length).fill(0);
    puzzle.regions.forEach((id, pixel) => {
      areas[id]! += 1;
      expect(puzzle.colorIndices[pixel]).toBe(puzzle.zones[id]?.color);
    });
    puzzle.zones.forEach((zone, i) => {
      expect(Object.keys(zone)).toEqual(['id', 'color', 'area', 'label']);
      expect(zone.id).toBe(i);
      expect(zone.area).toBe(areas[i]);
      expect(zone.color).toBeGreaterThanOrEqual(0);
      expect(zone.color).toBeLessThan(puzzle.colors.length);
      if (zone.label !== null) {
        const { x, y, fontPt, text } = zone.label;
        expect(Object.keys(zone.label)).toEqual(['x', 'y', 'fontPt', 'text']);
        expect(text).toBe(String(zone.color + 1));
        expect(Number.isInteger(x - 0.5) && Number.isInteger(y - 0.5)).toBe(true);
        // The label sits at a pixel of its own zone.
        expect(puzzle.regions[(y - 0.5) * width + (x - 0.5)]).toBe(i);
        expect(fontPt).toBeGreaterThan(0);
      }
    });
    puzzle.colors.forEach((color, i) => {
      expect(Object.keys(color)).toEqual(['number', 'oklab', 'rgb', 'hex', 'pixels']);
      expect(color.number).toBe(i + 1);
      const hex = color.rgb.map((channel) => channel.toString(16).padStart(2, '0')).join('');
      expect(color.hex).toBe(`#${hex}`);
      expect(color.pixels).toBe(puzzle.colorIndices.filter((c) => c === i).length);
    });

    expect([contours.width, contours.height, contours.regionCount]).toEqual([width, height, puzzle.zones.length]);
    expect(contours.pointOffsets).toBeInstanceOf(Uint32Array);
    expect(contours.points).toBeInstanceOf(Float64Array);
    expect(contours.chainLeft).toBeInstanceOf(Int32Array);
    expect(contours.chainRight).toBeInstanceOf(Int32Array);
    expect(contours.chainClosed).toBeInstanceOf(Uint8Array);
    expect(contours.regionRingOffsets).toBeInstanceOf(Uint32Array);
    expect(contours.ringUseOffsets).toBeInstanceOf(Uint32Array);
    expect(contours.ringUses).toBeInstanceOf(Uint32Array);
    expect(contours.pointOffsets.length).toBe(contours.chainCount + 1);
    expect(contours.points.length).toBe(2 * contours.pointOffsets[contours.chainCount]!);
    expect(contours.chainLeft.length).toBe(contours.chainCount);
    expect(contours.regionRingOffsets.length).toBe(contours.regionCount + 1);
  });

  it('transfers each result buffer once and keeps none of them', () => {
    const posted = deliver(start());
    const { sent, transfer, received: copy } = posted.at(-1)!;
    expect(sent.type).toBe('result');
    const result = sent as ResultMessage;
    const arrays = [...Object.values(result.puzzle), ...Object.values(result.contours)].filter(
      (value): value is ArrayBufferView => ArrayBuffer.isView(value),
    );
    expect(transfer).toHaveLength(10);
    expect(new Set(transfer).size).toBe(10);
    // After the post the worker's arrays are empty; the page holds the data.
    for (const array of arrays) expect(array.byteLength).toBe(0);
    const copied = copy as ResultMessage;
    expect(copied.puzzle.regions.length).toBe(width * height);
    expect(copied.contours.ringUses.length).toBeGreaterThan(0);
    for (const post of posted.slice(0, -1)) expect(post.transfer).toEqual([]);
  });

  it('gives identical results for the same message', () => {
    expect(withoutDuration(received(start()))).toEqual(withoutDuration(received(start())));
  });

  it('runs a message of any type, or of none, as a start message', () => {
    const reference = withoutDuration(received(start()));
    expect(withoutDuration(received(start({ type: 'stop' })))).toEqual(reference);
    const { type: _type, ...untyped } = start();
    expect(withoutDuration(received(untyped))).toEqual(reference);
  });

  // The pipeline's own checks, in the order a run meets them.
  const pipelineChecks: {
    name: string;
    fields: Record<string, unknown>;
    message: string;
  }[] = [
    { name: 'maxColors 0', fields: { maxColors: 0 }, message: maxColorsMessage },
    { name: 'maxColors 256', fields: { maxColors: 256 }, message: maxColorsMessage },
    { name: 'maxColors 2.5', fields: { maxColors: 2.5 }, message: maxColorsMessage },
    { name: 'maxColors as text', fields: { maxColors: '6' }, message: maxColorsMessage },
    {
      name: 'maxColors 0 before detail 6',
      fields: { maxColors: 0, detail: 6 },
      message: maxColorsMessage,
    },
    { name: 'detail 6', fields: { detail: 6 }, message: 'Unknown detail level: 6' },
    { name: 'detail 2.5', fields: { detail: 2.5 }, message: 'Unknown detail level: 2.5' },
    { name: 'detail as text', fields: { detail: '4' }, message: 'Unknown detail level: 4' },
    { name: 'detail absent', fields: { detail: undefined }, message: 'Unknown detail level: undefined' },
    { name: 'detail as empty text', fields: { detail: '' }, message: 'Unknown detail level: ' },
    { name: 'detail as an empty list', fields: { detail: [] }, message: 'Unknown detail level: ' },
    { name: 'width 0', fields: { width: 0, pixels: new Uint8Array(0) }, message: paletteSizeMessage },
    { name: 'height 0', fields: { height: 0, pixels: new Uint8Array(0) }, message: paletteSizeMessage },
  ];

  it.each(pipelineChecks)('$name: the colour stages, then its error', ({ fields, message }) => {
    const messages = received(start({ runId: 12, ...fields }));
    expect(stagesOf(messages)).toEqual(colourStages);
    expect(messages).toHaveLength(3);
    const last = messages[2]!;
    expect(last.type).toBe('error');
    expect(last.runId).toBe(12);
    expect(last.type === 'error' ? last.message : '').toBe(message);
  });

  // What the page guarantees but the worker does not trust: answered before any stage.
  const badInputs: { name: string; fields: Record<string, unknown>; message: string }[] = [
    { name: 'negative width', fields: { width: -1 }, message: gridSizeMessage },
    { name: 'fractional height', fields: { height: 2.5 }, message: gridSizeMessage },
    { name: 'width NaN', fields: { width: NaN }, message: gridSizeMessage },
    { name: 'infinite height', fields: { height: Infinity }, message: gridSizeMessage },
    { name: 'width as text', fields: { width: '96' }, message: gridSizeMessage },
    { name: 'sizes absent', fields: { width: undefined, height: undefined }, message: gridSizeMessage },
    { name: 'unsafe width', fields: { width: 2 ** 53 }, message: gridSizeMessage },
    { name: '65536 × 65536', fields: { width: 65536, height: 65536 }, message: gridTooLargeMessage },
    { name: '2^31 × 1', fields: { width: 2 ** 31, height: 1 }, message: gridTooLargeMessage },
    { name: 'one byte short', fields: { pixels: testGrid(width, height).subarray(1) }, message: pixelBufferMessage },
    { name: 'pixels absent', fields: { pixels: undefined }, message: pixelBufferMessage },
    { name: 'pixels as a list', fields: { pixels: Array.from(testGrid(width, height)) }, message: pixelBufferMessage },
    { name: '16-bit samples', fields: { pixels: new Uint16Array(4 * width * height) }, message: pixelBufferMessage },
    { name: 'pxPerMm as text', fields: { pxPerMm: '5' }, message: pxPerMmMessage },
    { name: 'pxPerMm null', fields: { pxPerMm: null }, message: pxPerMmMessage },
  ];

  it.each(badInputs)('$name: one error with its fixed text and no stage', ({ fields, message }) => {
    expect(received(start({ runId: 3, ...fields }))).toEqual([{ type: 'error', runId: 3, message }]);
  });

  it('accepts a clamped pixel buffer and one longer than the grid', () => {
    const reference = withoutDuration(received(start()));
    const clamped = new Uint8ClampedArray(testGrid(width, height));
    expect(withoutDuration(received(start({ pixels: clamped })))).toEqual(reference);
    const longer = new Uint8Array(4 * width * height + 40);
    longer.set(testGrid(width, height));
    expect(withoutDuration(received(start({ pixels: longer })))).toEqual(reference);
  });

  it('echoes the run id as received, whatever it is', () => {
    for (const runId of ['run-7', { run: 7 }, undefined, -0.5]) {
      const messages = received(start({ runId, width: -1 }));
      expect(messages).toEqual([{ type: 'error', runId, message: gridSizeMessage }]);
    }
    expect(received({}).at(-1)?.runId).toBeUndefined();
  });

  // Messages that no page sends: each is answered by exactly one error with a fixed text, after
  // the stages that its first failing check lets run.
  function detached(): Uint8Array {
    const pixels = testGrid(width, height);
    structuredClone(pixels.buffer, { transfer: [pixels.buffer] });
    return pixels;
  }
  const throwingText = {
    toString(): string {
      throw new Error('no text');
    },
  };
  const malformed: { name: string; data: unknown; stages: string[]; message: string }[] = [
    { name: 'only a run id', data: { runId: 3 }, stages: [], message: gridSizeMessage },
    {
      name: 'maxColors absent',
      data: start({ maxColors: undefined }),
      stages: colourStages,
      message: maxColorsMessage,
    },
    { name: 'height as text', data: start({ height: '72' }), stages: [], message: gridSizeMessage },
    { name: 'pixels as text', data: start({ pixels: 'rgba' }), stages: [], message: pixelBufferMessage },
    { name: 'a detached buffer', data: start({ pixels: detached() }), stages: [], message: pixelBufferMessage },
    {
      name: 'a detached buffer for no pixels',
      data: start({ width: 0, pixels: detached() }),
      stages: colourStages,
      message: paletteSizeMessage,
    },
    {
      name: 'a shared buffer itself',
      data: start({ pixels: new SharedArrayBuffer(4 * width * height) }),
      stages: [],
      message: pixelBufferMessage,
    },
    {
      name: 'a plain buffer itself',
      data: start({ pixels: testGrid(width, height).buffer }),
      stages: [],
      message: pixelBufferMessage,
    },
    {
      name: 'a data view',
      data: start({ pixels: new DataView(new ArrayBuffer(4 * width * height)) }),
      stages: [],
      message: pixelBufferMessage,
    },
    { name: 'a symbol for the width', data: start({ width: Symbol('96') }), stages: [], message: gridSizeMessage },
    {
      name: 'a symbol for maxColors',
      data: start({ maxColors: Symbol('6') }),
      stages: colourStages,
      message: maxColorsMessage,
    },
    { name: 'a symbol for pxPerMm', data: start({ pxPerMm: Symbol('5') }), stages: [], message: pxPerMmMessage },
    {
      name: 'a symbol for the detail',
      data: start({ detail: Symbol('4') }),
      stages: colourStages,
      message: 'Unknown detail level: Symbol(4)',
    },
    {
      name: 'a detail whose toString throws',
      data: start({ detail: throwingText }),
      stages: colourStages,
      message: 'Unknown detail level: [object Object]',
    },
    {
      name: 'a detail without a prototype',
      data: start({ detail: Object.create(null) }),
      stages: colourStages,
      message: 'Unknown detail level: [object Object]',
    },
    {
      name: 'a big integer detail',
      data: start({ detail: 4n }),
      stages: colourStages,
      message: 'Unknown detail level: 4',
    },
    {
      name: 'a width whose toString throws',
      data: start({ width: throwingText }),
      stages: [],
      message: gridSizeMessage,
    },
    {
      name: '2^31 - 1 × 1 with a page-sized buffer',
      data: start({ width: 2 ** 31 - 1, height: 1 }),
      stages: [],
      message: pixelBufferMessage,
    },
    {
      name: '46341 × 46340 with a page-sized buffer',
      data: start({ width: 46341, height: 46340 }),
      stages: [],
      message: pixelBufferMessage,
    },
    {
      name: '2^31 - 1 × 0, no pixels',
      data: start({ width: 2 ** 31 - 1, height: 0, pixels: new Uint8Array(0) }),
      stages: colourStages,
      message: paletteSizeMessage,
    },
    { name: 'a number as the message', data: 5, stages: [], message: gridSizeMessage },
    { name: 'a list as the message', data: [7, 96, 72], stages: [], message: gridSizeMessage },
  ];

  it.each(malformed)('$name: exactly one error with a fixed text', ({ data, stages, message }) => {
    const messages = received(data);
    expect(stagesOf(messages)).toEqual(stages);
    expect(messages).toHaveLength(stages.length + 1);
    expect(messages.at(-1)).toEqual({ type: 'error', runId: (Object(data) as { runId?: unknown }).runId, message });
  });

  // The worker copies the samples into the module's memory once, before the run: a page writing
  // to a shared buffer meanwhile could change which samples are read but never their bounds, so a
  // view of shared memory runs like any other.
  it('runs the samples of a view over shared memory', () => {
    const reference = withoutDuration(received(start()));
    const buffer = new SharedArrayBuffer(4 * width * height + 8);
    for (const shared of [new Uint8Array(buffer, 8), new Uint8ClampedArray(buffer, 8)]) {
      shared.set(testGrid(width, height));
      expect(withoutDuration(received(start({ pixels: shared })))).toEqual(reference);
    }
  });

  // The echo of a run id that cannot be cloned cannot be posted: like a message without data, the
  // failure leaves the listener as the worker's own error. A page cannot send such a run id.
  it('fails outside the guard, posting nothing, for a run id that cannot be cloned', () => {
    for (const runId of [Symbol('7'), () => 7]) {
      expect(() => deliver(start({ runId, width: -1 }))).toThrow(/could not be cloned/);
      expect(posts).toEqual([]);
    }
  });

  it('fails outside the guard, posting nothing, for a message without data', () => {
    for (const data of [null, undefined]) {
      expect(() => deliver(data)).toThrow(TypeError);
      expect(posts).toEqual([]);
    }
  });
});
