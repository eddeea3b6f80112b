// What the fresh-worker benchmark's page reports for each run, and the settings it reads
// from its address, shared by the page and the Node.js driver (tools/fresh-worker-bench.ts).
import type { PipelineStage } from '../../shared/pipeline-messages';

export interface FreshWorkerRun {
  readonly runId: number;
  // From just before `new Worker` to the arrival of each stage's progress message.
  readonly stageStartsMs: Readonly<Partial<Record<PipelineStage, number>>>;
  // From just before `new Worker` to the arrival of the result (or error).
  readonly totalMs: number;
  // The worker's own measure: receipt of the start message to the end of contour tracing.
  readonly durationMs?: number;
  // SHA-256 of the result's JSON form, so that every run and every engine can be compared
  // with Node.js; or the failure's text.
  readonly digest?: string;
  readonly error?: string;
}

export interface FreshWorkerSettings {
  readonly worker: string;
  readonly grid: string;
  readonly width: number;
  readonly height: number;
  readonly runs: number;
  // The pause between two runs: the page's debounce means reruns are at least this far apart.
  readonly pauseMs: number;
  readonly maxColors: number;
  readonly detail: number;
}

export const defaultPauseMs = 300;

export function settingsQuery(settings: FreshWorkerSettings): string {
  return new URLSearchParams(Object.entries(settings).map(([key, value]) => [key, String(value)])).toString();
}

export function readSettings(query: string): FreshWorkerSettings {
  const params = new URLSearchParams(query);
  const number = (key: string, fallback: number): number => Number(params.get(key) ?? fallback);
  return {
    worker: params.get('worker') ?? '',
    grid: params.get('grid') ?? '',
    width: number('width', 0),
    height: number('height', 0),
    runs: number('runs', 1),
    pauseMs: number('pauseMs', defaultPauseMs),
    maxColors: number('maxColors', 12),
    detail: number('detail', 4),
  };
}

// The page's channel to the WebKitGTK runner (tools/webkit_page_runner.cpp): one text a post,
// "done" at the end. In Chromium the page leaves its report in the document instead.
export const doneText = 'done';
