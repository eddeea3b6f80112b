// Runs the pipeline worker as the page's runner starts it, one worker a run, under the page's
// security policy, and leaves a report of what happened for the browser test to read.
import type { ResultMessage, WorkerMessage } from '../../shared/pipeline-messages';
import { resultJson } from '../result-json';
import { testGrid } from '../test-grid';
import { harnessGrid } from './harness-settings';
import type { TransferProbeReport } from './transfer-probe';
import { resultArrayNames, transferProbeArmed, transferProbeReport } from './transfer-probe';

// A received array: the typed-array type whose prototype it has exactly, and its size.
export interface ReceivedArray {
  readonly type: string;
  readonly byteLength: number;
}

export interface HarnessRun {
  // The worker's own messages, in order (the probe's are kept apart).
  readonly messages: readonly unknown[];
  readonly pixelsLeftOnPage: number;
  readonly probeArmed: boolean;
  readonly arrays?: Readonly<Record<string, ReceivedArray>>;
  readonly transfer?: TransferProbeReport;
  readonly json?: string;
}

export interface HarnessReport {
  readonly pageWasm: string;
  readonly violations: readonly string[];
  readonly runs: readonly HarnessRun[];
}

const violations: string[] = [];
document.addEventListener('securitypolicyviolation', (event) => {
  violations.push(`${event.effectiveDirective} ${event.blockedURI}`);
});

// The policy has no 'wasm-unsafe-eval': the page itself must not be able to compile.
function pageWasm(): string {
  try {
    new WebAssembly.Module(Uint8Array.of(0, 97, 115, 109, 1, 0, 0, 0));
    return 'compiled';
  } catch (error) {
    return `refused: ${(error as Error).message}`;
  }
}

const typedArrayTypes = [
  Int8Array,
  Uint8Array,
  Uint8ClampedArray,
  Int16Array,
  Uint16Array,
  Int32Array,
  Uint32Array,
  Float32Array,
  Float64Array,
  BigInt64Array,
  BigUint64Array,
];

function receivedArray(value: unknown): ReceivedArray {
  const type = typedArrayTypes.find((candidate) => Object.getPrototypeOf(value) === candidate.prototype);
  return {
    type: type?.name ?? `not a typed array: ${Object.prototype.toString.call(value)}`,
    byteLength: ArrayBuffer.isView(value) ? value.byteLength : -1,
  };
}

function receivedArrays(message: ResultMessage): Record<string, ReceivedArray> {
  const records = message as unknown as Record<string, Record<string, unknown>>;
  return Object.fromEntries(
    resultArrayNames.map((name) => {
      const [record = '', field = ''] = name.split('.');
      return [name, receivedArray(records[record]?.[field])];
    }),
  );
}

// How long a worker may take to report the test's probe armed; without it the run goes
// ahead unobserved, and the test fails on the missing report.
const probeWaitMs = 20_000;

function run(runId: number, detail: number): Promise<HarnessRun> {
  return new Promise((resolve) => {
    const worker = new Worker(new URL('../pipeline.worker.ts', import.meta.url), { type: 'module' });
    const messages: unknown[] = [];
    const pixels = testGrid(harnessGrid.width, harnessGrid.height);
    let probeArmed = false;
    let started = false;
    let result: Partial<HarnessRun> | undefined;
    let ended = false;
    const end = (extra: Partial<HarnessRun> = {}) => {
      if (ended) return;
      ended = true;
      worker.terminate();
      resolve({ messages, pixelsLeftOnPage: pixels.byteLength, probeArmed, ...result, ...extra });
    };
    const start = () => {
      if (started) return;
      started = true;
      worker.postMessage({ type: 'start', runId, ...harnessGrid, pixels, detail }, [pixels.buffer]);
    };
    const unarmed = setTimeout(start, probeWaitMs);
    worker.addEventListener('message', (event: MessageEvent<WorkerMessage | { type: string }>) => {
      const message = event.data;
      if (message.type === transferProbeArmed) {
        probeArmed = true;
        clearTimeout(unarmed);
        start();
      } else if (message.type === transferProbeReport) {
        end({ transfer: message as TransferProbeReport });
      } else if (message.type === 'progress') {
        messages.push(message);
      } else if (message.type === 'error') {
        messages.push(message);
        end();
      } else if (message.type === 'result') {
        const posted = message as ResultMessage;
        messages.push({ type: posted.type, runId: posted.runId, durationMs: posted.durationMs });
        result = { arrays: receivedArrays(posted), json: resultJson(posted) };
        // The probe's report follows the result at once; a missing one fails the test.
        if (probeArmed) setTimeout(end, probeWaitMs);
        else end();
      } else {
        messages.push(message);
      }
    });
    worker.addEventListener('error', (event) => {
      event.preventDefault();
      messages.push({ type: 'worker error', message: event.message });
      end();
    });
  });
}

async function main(): Promise<void> {
  const report: HarnessReport = { pageWasm: pageWasm(), violations, runs: [await run(1, harnessGrid.detail), await run(2, 6)] };
  document.getElementById('report')!.textContent = JSON.stringify(report);
  document.body.dataset['state'] = 'done';
}

void main();
