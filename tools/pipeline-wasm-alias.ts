// Where the generated module holding the pipeline's WebAssembly bytes lives, for every
// Vite and Vitest configuration that bundles the worker or its loader.
import { fileURLToPath } from 'node:url';

export const pipelineWasmAlias = {
  '@generated/pipeline-wasm': fileURLToPath(new URL('../build/generated/pipeline-wasm.ts', import.meta.url)),
};
