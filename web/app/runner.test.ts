// The runner against a fake Worker class: it keeps its listeners until they are removed and
// delivers whatever a test emits to them, so only the runner's own guards keep a late message
// out. Posts go through structuredClone with the transfer list, as on the page.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ResultMessage } from '../shared/pipeline-messages';
import { pipelineStages } from '../shared/pipeline-messages';
import type { PipelineHandlers, PipelineRequest } from './runner';
import { PipelineRunner } from './runner';

type Listener = (event: unknown) => void;

const log: string[] = [];
let workers: FakeWorker[] = [];
let constructorError: unknown = null;

class FakeWorker {
  readonly id = workers.length + 1;
  readonly listeners = new Map<string, Set<Listener>>();
  // Every listener ever attached, to play a message that was queued before they were removed.
  readonly attached: { type: string; listener: Listener }[] = [];
  readonly posted: { message: unknown; transfer: Transferable[] }[] = [];
  terminated = false;

  constructor(
    readonly url: URL,
    readonly options: WorkerOptions,
  ) {
    if (constructorError !== null) throw constructorError;
    workers.push(this);
    log.push(`create ${this.id}`);
  }

  addEventListener(type: string, listener: Listener): void {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
    this.attached.push({ type, listener });
  }

  removeEventListener(type: string, listener: Listener): void {
    if (this.listeners.get(type)?.delete(listener)) log.push(`remove ${type} ${this.id}`);
  }

  postMessage(message: unknown, transfer: Transferable[]): void {
    this.posted.push({ message: structuredClone(message, { transfer }), transfer });
  }

  terminate(): void {
    this.terminated = true;
    log.push(`terminate ${this.id}`);
  }

  listenerCount(): number {
    return [...this.listeners.values()].reduce((sum, set) => sum + set.size, 0);
  }

  emit(type: string, event: unknown): void {
    for (const listener of [...(this.listeners.get(type) ?? [])]) listener(event);
  }

  // As if the event had been queued while the listeners were still attached.
  emitToFormerListeners(type: string, event: unknown): void {
    for (const entry of this.attached) if (entry.type === type) entry.listener(event);
  }
}

function request(width = 4, height = 3): PipelineRequest {
  const data = new Uint8ClampedArray(4 * width * height).fill(7);
  return { grid: { width, height, data }, maxColors: 6, detail: 3, pxPerMm: 5 };
}

interface Recorder extends PipelineHandlers {
  readonly calls: unknown[];
}

// Records every handler call, with the runner's state and the worker's as the handler saw them.
function recorder(runner: PipelineRunner, onEnd?: () => void): Recorder {
  const calls: unknown[] = [];
  const state = () => ({ busy: runner.busy, terminated: workers.at(-1)?.terminated ?? null });
  return {
    calls,
    onProgress: (stage) => calls.push(['progress', stage]),
    onResult: (result) => {
      calls.push(['result', result.runId, state()]);
      onEnd?.();
    },
    onError: (message) => {
      calls.push(['error', message, state()]);
      onEnd?.();
    },
  };
}

function message(data: unknown) {
  return { data };
}

function errorEvent(fields: Record<string, unknown> = {}) {
  return {
    ...fields,
    defaultPrevented: false,
    preventDefault() {
      this.defaultPrevented = true;
    },
  };
}

function result(runId: number): ResultMessage {
  return { type: 'result', runId, durationMs: 12 } as unknown as ResultMessage;
}

const ended = { busy: false, terminated: true };

// The log lines of a worker's listeners being removed, which must come before it is terminated.
function detached(id: number): string[] {
  return ['message', 'error', 'messageerror'].map((type) => `remove ${type} ${id}`);
}

beforeEach(() => {
  log.length = 0;
  workers = [];
  constructorError = null;
  vi.stubGlobal('Worker', FakeWorker);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('PipelineRunner', () => {
  it('starts a module worker from the worker script and hands it the grid with its buffer', () => {
    const runner = new PipelineRunner();
    const { grid } = request(4, 3);
    runner.start({ grid, maxColors: 12, detail: 4, pxPerMm: 5 }, recorder(runner));
    const worker = workers[0]!;
    expect(worker.url.pathname).toMatch(/\/web\/pipeline\/pipeline\.worker\.ts$/);
    expect(worker.options).toEqual({ type: 'module' });
    expect(worker.posted).toHaveLength(1);
    expect(worker.posted[0]!.message).toEqual({
      type: 'start',
      runId: 1,
      width: 4,
      height: 3,
      pixels: new Uint8ClampedArray(48).fill(7),
      maxColors: 12,
      detail: 4,
      pxPerMm: 5,
    });
    expect(grid.data.byteLength).toBe(0);
    expect(runner.busy).toBe(true);
    expect(worker.listenerCount()).toBe(3);
  });

  it('passes stages in order, then the whole result with the runner already idle, then nothing', () => {
    const runner = new PipelineRunner();
    const handlers = recorder(runner);
    let received: ResultMessage | undefined;
    runner.start(request(), { ...handlers, onResult: (r) => ((received = r), handlers.onResult(r)) });
    const worker = workers[0]!;
    for (const stage of pipelineStages) worker.emit('message', message({ type: 'progress', runId: 1, stage }));
    const answer = result(1);
    worker.emit('message', message(answer));
    worker.emitToFormerListeners('message', message({ type: 'progress', runId: 1, stage: 'contours' }));
    worker.emitToFormerListeners('message', message(result(1)));
    expect(handlers.calls).toEqual([...pipelineStages.map((stage) => ['progress', stage]), ['result', 1, ended]]);
    expect(received).toBe(answer);
    expect(worker.listenerCount()).toBe(0);
  });

  // Each way a run fails: the worker is gone before the handler runs, and later events are dropped.
  it.each([
    ['an error reply', 'message', message({ type: 'error', runId: 1, message: 'No zones' }), 'No zones'],
    ['an error event', 'error', errorEvent({ message: 'Uncaught RangeError: bad' }), 'Uncaught RangeError: bad'],
    ['an error event with an empty message', 'error', errorEvent({ message: '' }), 'The pipeline worker failed.'],
    ['an error event without a message (script not loaded)', 'error', errorEvent(), 'The pipeline worker failed.'],
    ['a message error', 'messageerror', message(undefined), 'A pipeline worker message could not be deserialized.'],
  ])('ends the run on %s', (_name, type, event, text) => {
    const runner = new PipelineRunner();
    const handlers = recorder(runner);
    runner.start(request(), handlers);
    const worker = workers[0]!;
    worker.emit('message', message({ type: 'progress', runId: 1, stage: 'smooth' }));
    worker.emit(type, event);
    worker.emitToFormerListeners('message', message(result(1)));
    worker.emitToFormerListeners('error', errorEvent({ message: 'late' }));
    expect(handlers.calls).toEqual([['progress', 'smooth'], ['error', text, ended]]);
    expect(worker.listenerCount()).toBe(0);
    if (type === 'error') expect((event as { defaultPrevented: boolean }).defaultPrevented).toBe(true);
  });

  it('ignores messages of another run and messages that are not objects, and the run goes on', () => {
    const runner = new PipelineRunner();
    const handlers = recorder(runner);
    runner.start(request(), handlers);
    const worker = workers[0]!;
    for (const data of [null, undefined, 7, 'result', result(2), { type: 'progress', runId: 0, stage: 'smooth' }]) {
      expect(() => worker.emit('message', message(data))).not.toThrow();
    }
    expect(handlers.calls).toEqual([]);
    expect(runner.busy).toBe(true);
    worker.emit('message', message(result(1)));
    expect(handlers.calls).toEqual([['result', 1, ended]]);
  });

  it('terminates the first worker before creating the second, and drops everything the first posted', () => {
    const runner = new PipelineRunner();
    const first = recorder(runner);
    const second = recorder(runner);
    runner.start(request(), first);
    runner.start(request(), second);
    expect(log).toEqual(['create 1', ...detached(1), 'terminate 1', 'create 2']);
    const [old, current] = workers as [FakeWorker, FakeWorker];
    expect(old.listenerCount()).toBe(0);
    // A result and an error event the first worker had already queued, and one from its run id
    // arriving at the second worker.
    const lateError = errorEvent({ message: 'late' });
    old.emitToFormerListeners('message', message(result(1)));
    old.emitToFormerListeners('error', lateError);
    current.emit('message', message(result(1)));
    expect(first.calls).toEqual([]);
    expect(second.calls).toEqual([]);
    expect(lateError.defaultPrevented).toBe(true);
    expect(current.posted[0]!.message).toMatchObject({ runId: 2 });
    current.emit('message', message(result(2)));
    expect(second.calls).toEqual([['result', 2, ended]]);
  });

  it('reports a worker that cannot be created before start returns, and still advances the run id', () => {
    const runner = new PipelineRunner();
    const failed = recorder(runner);
    constructorError = new TypeError('Failed to construct Worker');
    runner.start(request(), failed);
    expect(failed.calls).toEqual([
      [
        'error',
        'The pipeline worker could not be created: TypeError: Failed to construct Worker',
        { busy: false, terminated: null },
      ],
    ]);
    expect(runner.busy).toBe(false);
    constructorError = null;
    runner.start(request(), recorder(runner));
    expect(workers[0]!.posted[0]!.message).toMatchObject({ runId: 2 });
  });

  it('reports a start message that cannot be posted before start returns, with the worker terminated', () => {
    const runner = new PipelineRunner();
    const handlers = recorder(runner);
    const sent = request();
    structuredClone(sent.grid.data, { transfer: [sent.grid.data.buffer] });
    runner.start(sent, handlers);
    expect(handlers.calls).toHaveLength(1);
    const [kind, text, state] = handlers.calls[0] as [string, string, unknown];
    expect(kind).toBe('error');
    expect(text).toMatch(/^The pipeline request could not be sent: \w*Error: /);
    expect(state).toEqual(ended);
    expect(workers[0]!.listenerCount()).toBe(0);
  });

  it('cancels silently, and does nothing when idle', () => {
    const runner = new PipelineRunner();
    runner.cancel();
    expect(log).toEqual([]);
    const handlers = recorder(runner);
    runner.start(request(), handlers);
    runner.cancel();
    runner.cancel();
    expect(log).toEqual(['create 1', ...detached(1), 'terminate 1']);
    expect(runner.busy).toBe(false);
    workers[0]!.emitToFormerListeners('message', message(result(1)));
    workers[0]!.emitToFormerListeners('messageerror', message(undefined));
    expect(handlers.calls).toEqual([]);
  });

  it('may be started again from inside a result handler', () => {
    const runner = new PipelineRunner();
    const next = recorder(runner);
    runner.start(request(), recorder(runner, () => runner.start(request(), next)));
    workers[0]!.emit('message', message(result(1)));
    expect(runner.busy).toBe(true);
    expect(log).toEqual(['create 1', ...detached(1), 'terminate 1', 'create 2']);
    workers[1]!.emit('message', message({ type: 'error', runId: 2, message: 'boom' }));
    expect(next.calls).toEqual([['error', 'boom', ended]]);
  });
});
