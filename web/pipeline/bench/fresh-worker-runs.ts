// The fresh-worker benchmark's runs, inside the built page: a new module worker from the built
// worker asset for every run, started as the page's runner starts it (the start message with
// the grid's buffer transferred, the worker terminated at its answer), each run timed from the
// worker's creation, the runs a pause apart. The page's debounce keeps reruns at least that far
// apart.
//
// The function is handed to the page as its own source text (Playwright's evaluate in Chromium,
// the desktop program's page script in WebKitGTK): it may use nothing but its argument and the
// page's globals. Its result's digest is the SHA-256 of the result's JSON form, written as
// result-json.ts writes it, so that every run compares with Node.js's.
import type { PipelineStage } from '../../shared/pipeline-messages';

export interface FreshWorkerSettings {
  readonly workerUrl: string;
  // Where the grid's bytes come from: a URL the page may fetch, or the file that the desktop
  // program's open dialog answers with, read through its channel.
  readonly grid: { readonly url: string } | { readonly hostFile: true };
  readonly width: number;
  readonly height: number;
  readonly maxColors: number;
  readonly detail: number;
  readonly runs: number;
  readonly pauseMs: number;
}

export interface FreshWorkerRun {
  readonly runId: number;
  // From just before `new Worker` to the arrival of each stage's progress message.
  readonly stageStartsMs: Readonly<Partial<Record<PipelineStage, number>>>;
  // From just before `new Worker` to the arrival of the result or the error.
  readonly totalMs: number;
  // The worker's own measure: receipt of the start message to the end of contour tracing.
  readonly durationMs?: number;
  readonly digest?: string;
  readonly error?: string;
}

export async function freshWorkerRuns(settings: FreshWorkerSettings): Promise<FreshWorkerRun[]> {
  const readGrid = async (): Promise<Uint8Array> => {
    if ('url' in settings.grid) return new Uint8Array(await (await fetch(settings.grid.url)).arrayBuffer());
    const host = (window as unknown as { __MOSAVEL_HOST__: { invoke(c: string, b: string, h: Record<string, string>): Promise<Response> } })
      .__MOSAVEL_HOST__;
    const json = { 'Content-Type': 'application/json' };
    const filters = [{ name: 'Imágenes', extensions: ['jpg', 'jpeg', 'png', 'webp'] }];
    const options = { options: { multiple: false, directory: false, filters } };
    const path = (await (await host.invoke('dialog/open', JSON.stringify(options), json)).json()) as string;
    return new Uint8Array(await (await host.invoke('fs/read-file', JSON.stringify({ path }), json)).arrayBuffer());
  };

  const digestOf = async (result: { puzzle: unknown; contours: unknown }): Promise<string> => {
    const plainArrays = (_key: string, value: unknown): unknown =>
      ArrayBuffer.isView(value) ? Array.from(value as Uint8Array) : value;
    const text = JSON.stringify({ puzzle: result.puzzle, contours: result.contours }, plainArrays);
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
    return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
  };

  const runOnce = (runId: number, grid: Uint8Array): Promise<FreshWorkerRun> =>
    new Promise((resolve) => {
      // A fresh copy each run: the transfer empties the one it sends.
      const pixels = grid.slice();
      const stageStartsMs: Record<string, number> = {};
      const createdAt = performance.now();
      const worker = new Worker(settings.workerUrl, { type: 'module' });
      const end = (answer: { result?: { puzzle: unknown; contours: unknown; durationMs: number }; error?: string }) => {
        const totalMs = performance.now() - createdAt;
        worker.terminate();
        const run = { runId, stageStartsMs, totalMs };
        const result = answer.result;
        if (result === undefined) resolve({ ...run, error: answer.error ?? 'no answer' });
        else void digestOf(result).then((digest) => resolve({ ...run, durationMs: result.durationMs, digest }));
      };
      worker.addEventListener('message', (event: MessageEvent) => {
        const message = event.data as { type: string; stage: string; message: string };
        if (message.type === 'progress') stageStartsMs[message.stage] = performance.now() - createdAt;
        else if (message.type === 'result') end({ result: event.data });
        else end({ error: message.message });
      });
      worker.addEventListener('error', (event) => {
        event.preventDefault();
        end({ error: event.message || 'worker error' });
      });
      const { width, height, maxColors, detail } = settings;
      worker.postMessage({ type: 'start', runId, width, height, pixels, maxColors, detail, pxPerMm: 5 }, [pixels.buffer]);
    });

  const grid = await readGrid();
  const runs: FreshWorkerRun[] = [];
  for (let runId = 1; runId <= settings.runs; runId++) {
    if (runId > 1) await new Promise((resolve) => setTimeout(resolve, settings.pauseMs));
    runs.push(await runOnce(runId, grid));
  }
  return runs;
}
