// Runs the pipeline worker as the page's runner starts it, one worker a run, under the page's
// security policy, and leaves a report of what happened for the browser test to read.
import type { WorkerMessage } from '../../shared/pipeline-messages';
import { resultJson } from '../result-json';
import { testGrid } from '../test-grid';
import { harnessGrid } from './harness-settings';

export interface HarnessRun {
  readonly messages: readonly unknown[];
  readonly pixelsLeftOnPage: number;
  readonly arrayTypes?: readonly string[];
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

function run(runId: number, detail: number): Promise<HarnessRun> {
  return new Promise((resolve) => {
    const worker = new Worker(new URL('../pipeline.worker.ts', import.meta.url), { type: 'module' });
    const messages: unknown[] = [];
    const pixels = testGrid(harnessGrid.width, harnessGrid.height);
    const end = (extra: Partial<HarnessRun> = {}) => {
      worker.terminate();
      resolve({ messages, pixelsLeftOnPage: pixels.byteLength, ...extra });
    };
    worker.addEventListener('message', (event: MessageEvent<WorkerMessage>) => {
      const message = event.data;
      if (message.type === 'progress') {
        messages.push(message);
      } else if (message.type === 'error') {
        messages.push(message);
        end();
      } else {
        const { puzzle, contours } = message;
        messages.push({ type: message.type, runId: message.runId, durationMs: message.durationMs });
        const arrays = [puzzle.regions, puzzle.colorIndices, contours.points, contours.ringUses];
        end({ arrayTypes: arrays.map((array) => array.constructor.name), json: resultJson(message) });
      }
    });
    worker.addEventListener('error', (event) => {
      event.preventDefault();
      messages.push({ type: 'worker error', message: event.message });
      end();
    });
    worker.postMessage(
      { type: 'start', runId, ...harnessGrid, pixels, detail, pxPerMm: 5 },
      [pixels.buffer],
    );
  });
}

async function main(): Promise<void> {
  const report: HarnessReport = { pageWasm: pageWasm(), violations, runs: [await run(1, 4), await run(2, 6)] };
  document.getElementById('report')!.textContent = JSON.stringify(report);
  document.body.dataset['state'] = 'done';
}

void main();
