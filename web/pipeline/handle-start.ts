// One run of the pipeline for one message: progress as each stage begins, then exactly one
// result or error, all carrying the message's run id.
import type { ErrorMessage, ResultMessage, WorkerMessage } from '../shared/pipeline-messages';
import { readStartMessage, textOf } from './start-request';
import { transferList } from './transfer-list';
import type { WasmPipeline } from './wasm-pipeline';

export interface WorkerPort {
  post(message: WorkerMessage, transfer: Transferable[]): void;
  // A monotonic clock in milliseconds.
  now(): number;
}

export function handleStart(data: unknown, port: WorkerPort, pipeline: () => WasmPipeline): void {
  // Outside the guard: a message without data has no run id to answer with, so the failure
  // leaves the listener as the worker's own error.
  const runId = (data as { readonly runId: number }).runId;
  const t0 = port.now();
  try {
    const request = readStartMessage(data);
    const build = pipeline().run(request, (stage) => port.post({ type: 'progress', runId, stage }, []));
    // Taken before the transfer list is built: the duration covers the run, not the post.
    const durationMs = Math.round(port.now() - t0);
    const result: ResultMessage = {
      type: 'result',
      runId,
      puzzle: build.puzzle,
      contours: build.contours,
      durationMs,
    };
    port.post(result, transferList(result));
  } catch (error) {
    const reply: ErrorMessage = { type: 'error', runId, message: errorText(error) };
    port.post(reply, []);
  }
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : textOf(error);
}
