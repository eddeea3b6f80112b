// The pipeline worker's entry: every message it receives is one run of the pipeline.
import { embeddedPipeline } from './embedded-pipeline';
import type { WorkerPort } from './handle-start';
import { handleStart } from './handle-start';

const scope = self as unknown as DedicatedWorkerGlobalScope;
const port: WorkerPort = {
  post: (message, transfer) => scope.postMessage(message, transfer),
  now: () => performance.now(),
};

scope.addEventListener('message', (event: MessageEvent<unknown>) => handleStart(event.data, port, embeddedPipeline));
