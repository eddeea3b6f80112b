// The browser harness of the pipeline worker, built as the page is: the worker becomes
// assets/pipeline.worker-<tag>.js with the WebAssembly module inside it.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { pipelineWasmAlias } from '../../../tools/pipeline-wasm-alias.ts';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  publicDir: false,
  logLevel: 'warn',
  resolve: { alias: pipelineWasmAlias },
  worker: { format: 'es' },
  build: {
    outDir: fileURLToPath(new URL('../../../build/e2e', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
  },
});
