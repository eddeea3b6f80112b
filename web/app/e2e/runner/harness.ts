// The page's runner with the real built worker: each scenario starts runs as the controller
// would and reports every handler call, with whether the runner was busy when it came.
import { resultJson } from '../../../pipeline/result-json';
import { testGrid } from '../../../pipeline/test-grid';
import type { PipelineHandlers, PipelineRequest } from '../../runner';
import { PipelineRunner } from '../../runner';
import { runnerGrid } from './settings';

export interface HandlerCall {
  readonly run: string;
  readonly kind: 'progress' | 'result' | 'error';
  // The stage, the result's run id and its JSON, or the error text.
  readonly value: string;
  readonly json?: string;
  readonly durationMs?: number;
  readonly busy: boolean;
}

export interface ScenarioReport {
  readonly calls: readonly HandlerCall[];
  // Calls that came before the scenario's start call returned.
  readonly callsDuringStart: number;
  readonly pixelsLeftOnPage: number;
  readonly busyAfterStart: boolean;
  readonly busyAfterCancel?: boolean;
}

const runner = new PipelineRunner();

function request(detail: number = runnerGrid.detail): PipelineRequest {
  const data = testGrid(runnerGrid.width, runnerGrid.height);
  const { width, height, maxColors, pxPerMm } = runnerGrid;
  return { grid: { width, height, data }, maxColors, detail, pxPerMm };
}

interface RecorderHooks {
  readonly onEnd?: () => void;
  readonly onStage?: () => void;
}

function recorder(run: string, calls: HandlerCall[], hooks: RecorderHooks = {}): PipelineHandlers {
  const { onEnd = () => undefined, onStage = () => undefined } = hooks;
  return {
    onProgress: (stage) => {
      calls.push({ run, kind: 'progress', value: stage, busy: runner.busy });
      onStage();
    },
    onResult: (result) => {
      const { runId, durationMs } = result;
      calls.push({ run, kind: 'result', value: String(runId), json: resultJson(result), durationMs, busy: runner.busy });
      onEnd();
    },
    onError: (message) => {
      calls.push({ run, kind: 'error', value: message, busy: runner.busy });
      onEnd();
    },
  };
}

// The latest scenario's calls, still growing after it has returned if anything comes late: the
// test reads them again once the scenario's workers are gone, when nothing more can come.
let latestCalls: HandlerCall[] = [];

function newCalls(): HandlerCall[] {
  latestCalls = [];
  return latestCalls;
}

// Starts one run and waits for its end.
type RunMaker = (calls: HandlerCall[], ended: () => void) => { request: PipelineRequest; handlers: PipelineHandlers };

async function startAndEnd(make: RunMaker): Promise<ScenarioReport> {
  const calls = newCalls();
  let ended: () => void = () => undefined;
  const end = new Promise<void>((resolve) => (ended = resolve));
  const { request: sent, handlers } = make(calls, () => ended());
  runner.start(sent, handlers);
  const callsDuringStart = calls.length;
  const busyAfterStart = runner.busy;
  await end;
  return { calls, callsDuringStart, pixelsLeftOnPage: sent.grid.data.byteLength, busyAfterStart };
}

const scenarios = {
  // One whole run.
  run: () => startAndEnd((calls, ended) => ({ request: request(), handlers: recorder('only', calls, { onEnd: ended }) })),

  // The pipeline's own error reply.
  errorReply: () => startAndEnd((calls, ended) => ({ request: request(6), handlers: recorder('only', calls, { onEnd: ended }) })),

  // A second start at once: the first run's worker is gone before it can answer.
  superseded: () =>
    startAndEnd((calls, ended) => {
      runner.start(request(), recorder('first', calls));
      return { request: request(), handlers: recorder('second', calls, { onEnd: ended }) };
    }),

  // Cancelled at its first stage, while the worker computes; nothing may follow.
  cancelled: async (): Promise<ScenarioReport> => {
    const calls = newCalls();
    const sent = request();
    let cancelled: () => void = () => undefined;
    const cancel = new Promise<void>((resolve) => (cancelled = resolve));
    const onStage = () => {
      runner.cancel();
      cancelled();
    };
    runner.start(sent, recorder('only', calls, { onStage }));
    const busyAfterStart = runner.busy;
    await cancel;
    const busyAfterCancel = runner.busy;
    return { calls, callsDuringStart: 0, pixelsLeftOnPage: sent.grid.data.byteLength, busyAfterStart, busyAfterCancel };
  },

  // A grid whose buffer has already moved elsewhere cannot be posted.
  postFailure: () =>
    startAndEnd((calls, ended) => {
      const sent = request();
      structuredClone(sent.grid.data, { transfer: [sent.grid.data.buffer] });
      return { request: sent, handlers: recorder('only', calls, { onEnd: ended }) };
    }),
};

export type RunnerScenario = keyof typeof scenarios;

export interface RunnerHarness {
  readonly scenarios: typeof scenarios;
  latestCalls(): readonly HandlerCall[];
}

const harness: RunnerHarness = { scenarios, latestCalls: () => latestCalls };
(window as unknown as { runnerHarness: RunnerHarness }).runnerHarness = harness;
document.body.dataset['state'] = 'ready';
