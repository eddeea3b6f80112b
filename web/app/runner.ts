// The page's side of the pipeline protocol: one module worker per run, so that stopping a run
// is terminating its worker (the pipeline never looks for a cancel request).
import type { PixelGrid } from '../shared/pixel-grid';
import type { PipelineStage, ResultMessage, StartMessage, WorkerMessage } from '../shared/pipeline-messages';

export interface PipelineRequest {
  // Its buffer moves to the worker: the caller builds a fresh grid for every run.
  readonly grid: PixelGrid;
  readonly maxColors: number;
  readonly detail: number;
  readonly pxPerMm: number;
}

export interface PipelineHandlers {
  readonly onProgress: (stage: PipelineStage) => void;
  readonly onResult: (result: ResultMessage) => void;
  readonly onError: (message: string) => void;
}

export const workerFailedMessage = 'The pipeline worker failed.';
export const messageErrorMessage = 'A pipeline worker message could not be deserialized.';
export const createFailedPrefix = 'The pipeline worker could not be created: ';
export const postFailedPrefix = 'The pipeline request could not be sent: ';

export class PipelineRunner {
  private worker: Worker | null = null;
  private detach: () => void = () => undefined;
  private runId = 0;

  get busy(): boolean {
    return this.worker !== null;
  }

  start(request: PipelineRequest, handlers: PipelineHandlers): void {
    this.cancel();
    const runId = ++this.runId;
    let worker: Worker;
    try {
      // The literal form lets the build emit the worker as its own asset, at an absolute path.
      worker = new Worker(new URL('../pipeline/pipeline.worker.ts', import.meta.url), { type: 'module' });
    } catch (error) {
      handlers.onError(createFailedPrefix + String(error));
      return;
    }
    // Each listener ends the run before calling a handler, so the handler finds the runner idle.
    const onMessage = (event: MessageEvent<unknown>) => {
      const data = event.data as WorkerMessage | null;
      // Anything but an object of this run is not ours to answer (a null would throw on .runId).
      if (this.worker !== worker || typeof data !== 'object' || data === null || data.runId !== runId) return;
      if (data.type === 'progress') {
        handlers.onProgress(data.stage);
      } else if (data.type === 'result') {
        this.cancel();
        handlers.onResult(data);
      } else {
        this.cancel();
        handlers.onError(data.message);
      }
    };
    const onError = (event: Event) => {
      event.preventDefault();
      if (this.worker !== worker) return;
      this.cancel();
      // A script that fails to load raises a plain event without a message.
      handlers.onError((event as Partial<ErrorEvent>).message || workerFailedMessage);
    };
    const onMessageError = () => {
      if (this.worker !== worker) return;
      this.cancel();
      handlers.onError(messageErrorMessage);
    };
    this.worker = worker;
    worker.addEventListener('message', onMessage);
    worker.addEventListener('error', onError);
    worker.addEventListener('messageerror', onMessageError);
    this.detach = () => {
      worker.removeEventListener('message', onMessage);
      worker.removeEventListener('error', onError);
      worker.removeEventListener('messageerror', onMessageError);
    };
    const { grid } = request;
    const message: StartMessage = {
      type: 'start',
      runId,
      width: grid.width,
      height: grid.height,
      pixels: grid.data,
      maxColors: request.maxColors,
      detail: request.detail,
      pxPerMm: request.pxPerMm,
    };
    // A shared buffer cannot be transferred; it goes by reference.
    const transfer = grid.data.buffer instanceof ArrayBuffer ? [grid.data.buffer] : [];
    try {
      worker.postMessage(message, transfer);
    } catch (error) {
      this.cancel();
      handlers.onError(postFailedPrefix + String(error));
    }
  }

  // Listeners go before the worker does, so that a message it already queued reaches no one.
  cancel(): void {
    const worker = this.worker;
    if (worker === null) return;
    this.worker = null;
    this.detach();
    this.detach = () => undefined;
    worker.terminate();
  }
}
