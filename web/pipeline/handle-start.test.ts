// The message handling on its own, with a fake clock and, where the pipeline's behaviour does
// not matter, a fake pipeline; the last case runs the real module.
import { describe, expect, it } from 'vitest';
import type { PipelineStage, WorkerMessage } from '../shared/pipeline-messages';
import type { ContourSet, Puzzle } from '../shared/puzzle';
import { embeddedPipeline } from './embedded-pipeline';
import type { WorkerPort } from './handle-start';
import { handleStart } from './handle-start';
import { testGrid } from './test-grid';
import type { PipelineBuild, WasmPipeline } from './wasm-pipeline';

function tinyBuild(): PipelineBuild {
  const puzzle: Puzzle = {
    width: 1,
    height: 1,
    pxPerMm: 5,
    detail: 4,
    maxColors: 2,
    regions: new Int32Array(1),
    colorIndices: new Uint8Array(1),
    zones: [{ id: 0, color: 0, area: 1, label: null }],
    colors: [{ number: 1, oklab: [1, 0, 0], rgb: [255, 255, 255], hex: '#ffffff', pixels: 1 }],
  };
  const contours: ContourSet = {
    width: 1,
    height: 1,
    regionCount: 1,
    chainCount: 1,
    pointOffsets: Uint32Array.of(0, 5),
    points: Float64Array.of(0, 0, 1, 0, 1, 1, 0, 1, 0, 0),
    chainLeft: Int32Array.of(-1),
    chainRight: Int32Array.of(0),
    chainClosed: Uint8Array.of(1),
    regionRingOffsets: Uint32Array.of(0, 1),
    ringUseOffsets: Uint32Array.of(0, 1),
    ringUses: Uint32Array.of(1),
  };
  return { puzzle, contours };
}

function startMessage(fields: Record<string, unknown> = {}): Record<string, unknown> {
  const pixels = new Uint8Array(4);
  return { type: 'start', runId: 5, width: 1, height: 1, pixels, maxColors: 2, detail: 4, ...fields };
}

// A port whose clock answers the given times in turn and which records every post.
function fakePort(times: number[], postFails?: (message: WorkerMessage) => unknown) {
  const log: string[] = [];
  const posted: WorkerMessage[] = [];
  const port: WorkerPort = {
    post(message) {
      log.push(`post ${message.type}`);
      const failure = postFails?.(message);
      if (failure !== undefined) throw failure;
      posted.push(message);
    },
    now() {
      log.push('now');
      return times.shift() ?? NaN;
    },
  };
  return { port, log, posted };
}

function fakePipeline(run: WasmPipeline['run']): () => WasmPipeline {
  return () => ({ run });
}

describe('handleStart', () => {
  it('reads the run id, then the clock, before anything else', () => {
    const { port, log } = fakePort([0, 1]);
    const message = startMessage();
    Object.defineProperty(message, 'runId', {
      get() {
        log.push('runId');
        return 5;
      },
    });
    handleStart(message, port, fakePipeline(() => tinyBuild()));
    expect(log).toEqual(['runId', 'now', 'now', 'post result']);
  });

  it.each([
    { t0: 100, end: 100.4, durationMs: 0 },
    { t0: 100.25, end: 102.75, durationMs: 3 },
    { t0: 7, end: 1007.5, durationMs: 1001 },
    { t0: 0, end: 41.499, durationMs: 41 },
  ])('rounds the run from $t0 ms to $end ms to $durationMs ms', ({ t0, end, durationMs }) => {
    const { port, posted } = fakePort([t0, end]);
    handleStart(startMessage(), port, fakePipeline(() => tinyBuild()));
    expect(posted).toMatchObject([{ type: 'result', runId: 5, durationMs }]);
  });

  it('posts each stage at once, while the run goes on', () => {
    const { port, posted } = fakePort([0, 0]);
    const seen: number[] = [];
    const run: WasmPipeline['run'] = (_request, onStage) => {
      for (const stage of ['smooth', 'palette'] as PipelineStage[]) {
        onStage(stage);
        seen.push(posted.length);
      }
      throw new RangeError('maxColors must be an integer from 1 to 255.');
    };
    handleStart(startMessage(), port, fakePipeline(run));
    expect(seen).toEqual([1, 2]);
    expect(posted).toEqual([
      { type: 'progress', runId: 5, stage: 'smooth' },
      { type: 'progress', runId: 5, stage: 'palette' },
      { type: 'error', runId: 5, message: 'maxColors must be an integer from 1 to 255.' },
    ]);
  });

  it('answers a failure to post the result with one error message', () => {
    const { port, posted } = fakePort([0, 0], (message) =>
      message.type === 'result' ? new DOMException('The object could not be cloned.', 'DataCloneError') : undefined,
    );
    handleStart(startMessage(), port, fakePipeline(() => tinyBuild()));
    expect(posted).toEqual([{ type: 'error', runId: 5, message: 'The object could not be cloned.' }]);
  });

  it('takes the text of a failure that is not an error object', () => {
    const { port, posted } = fakePort([0, 0]);
    handleStart(
      startMessage(),
      port,
      fakePipeline(() => {
        throw 'no memory left';
      }),
    );
    expect(posted).toEqual([{ type: 'error', runId: 5, message: 'no memory left' }]);
  });

  it('names a failure without a text form of its own by its object tag', () => {
    const { port, posted } = fakePort([0, 0]);
    handleStart(
      startMessage(),
      port,
      fakePipeline(() => {
        throw Object.create(null);
      }),
    );
    expect(posted).toEqual([{ type: 'error', runId: 5, message: '[object Object]' }]);
  });

  it('passes the message on as the request, with the defaults of absent or odd values', () => {
    const requests: unknown[] = [];
    const capture = fakePipeline((request) => {
      requests.push({ ...request, pixels: request.pixels.length });
      return tinyBuild();
    });
    handleStart(startMessage({ pxPerMm: 4.5 }), fakePort([0, 0]).port, capture);
    handleStart(startMessage({ maxColors: '12', detail: null }), fakePort([0, 0]).port, capture);
    handleStart(startMessage({ detail: [] }), fakePort([0, 0]).port, capture);
    expect(requests).toEqual([
      { width: 1, height: 1, pixels: 4, maxColors: 2, detail: 4, detailText: null, pxPerMm: 4.5 },
      { width: 1, height: 1, pixels: 4, maxColors: NaN, detail: NaN, detailText: 'null', pxPerMm: 5 },
      { width: 1, height: 1, pixels: 4, maxColors: 2, detail: NaN, detailText: '', pxPerMm: 5 },
    ]);
  });

  // The module keeps running after a failed progress post; the run still ends with that failure.
  it('ends the real run with a failed progress post, reporting no later stage', () => {
    const { port, posted, log } = fakePort([0, 0], (message) =>
      message.type === 'progress' && message.stage === 'smooth' ? new Error('The port is closed.') : undefined,
    );
    handleStart(
      startMessage({ width: 40, height: 30, pixels: testGrid(40, 30), maxColors: 4 }),
      port,
      embeddedPipeline,
    );
    expect(log.filter((entry) => entry.startsWith('post'))).toEqual(['post progress', 'post error']);
    expect(posted).toEqual([{ type: 'error', runId: 5, message: 'The port is closed.' }]);
  });
});
