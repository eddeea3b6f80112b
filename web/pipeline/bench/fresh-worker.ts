// Runs the built pipeline worker as the page's runner does, a new module worker for every run
// with the grid's buffer transferred and the worker terminated at its answer, and times each
// run from the worker's creation. The runs follow one another with a pause between them.
import type { ResultMessage, WorkerMessage } from '../../shared/pipeline-messages';
import { resultJson } from '../result-json';
import type { FreshWorkerRun, FreshWorkerSettings } from './fresh-worker-report';
import { doneText, readSettings } from './fresh-worker-report';

interface ReportChannel {
  postMessage(text: string): void;
}

const channel = (window as unknown as { webkit?: { messageHandlers?: { report?: ReportChannel } } }).webkit
  ?.messageHandlers?.report;

async function sha256(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function runOnce(runId: number, settings: FreshWorkerSettings, grid: Uint8Array): Promise<FreshWorkerRun> {
  // A fresh grid each run: the transfer empties it.
  const pixels = grid.slice();
  return new Promise((resolve) => {
    const stageStartsMs: Record<string, number> = {};
    const createdAt = performance.now();
    const worker = new Worker(settings.worker, { type: 'module' });
    const end = (answer: { durationMs?: number; result?: ResultMessage; error?: string }) => {
      const totalMs = performance.now() - createdAt;
      worker.terminate();
      const run = { runId, stageStartsMs, totalMs };
      if (answer.result) {
        void sha256(resultJson(answer.result)).then((digest) =>
          resolve({ ...run, durationMs: answer.result!.durationMs, digest }),
        );
      } else {
        resolve({ ...run, error: answer.error ?? 'no answer' });
      }
    };
    worker.addEventListener('message', (event: MessageEvent<WorkerMessage>) => {
      const message = event.data;
      if (message.type === 'progress') stageStartsMs[message.stage] = performance.now() - createdAt;
      else if (message.type === 'result') end({ result: message });
      else end({ error: message.message });
    });
    worker.addEventListener('error', (event) => {
      event.preventDefault();
      end({ error: event.message || 'worker error' });
    });
    const { width, height, maxColors, detail } = settings;
    const message = { type: 'start', runId, width, height, pixels, maxColors, detail, pxPerMm: 5 };
    worker.postMessage(message, [pixels.buffer]);
  });
}

async function main(): Promise<void> {
  const settings = readSettings(location.search);
  const grid = new Uint8Array(await (await fetch(settings.grid)).arrayBuffer());
  const runs: FreshWorkerRun[] = [];
  for (let runId = 1; runId <= settings.runs; runId++) {
    if (runId > 1) await new Promise((resolve) => setTimeout(resolve, settings.pauseMs));
    const run = await runOnce(runId, settings, grid);
    runs.push(run);
    channel?.postMessage(JSON.stringify(run));
  }
  document.getElementById('report')!.textContent = JSON.stringify(runs);
  document.body.dataset['state'] = 'done';
  channel?.postMessage(doneText);
}

main().catch((error: unknown) => {
  const text = JSON.stringify({ error: String(error) });
  document.getElementById('report')!.textContent = `[${text}]`;
  document.body.dataset['state'] = 'done';
  channel?.postMessage(text);
  channel?.postMessage(doneText);
});
