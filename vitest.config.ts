import { defineConfig } from 'vitest/config';
import { pipelineWasmAlias } from './tools/pipeline-wasm-alias.ts';

export default defineConfig({
  resolve: { alias: pipelineWasmAlias },
  test: {
    include: ['web/**/*.test.ts', 'tools/**/*.test.ts'],
    exclude: ['web/**/e2e/**'],
    environment: 'node',
    // Some tests run the whole pipeline on a page grid (4 s alone on a quiet machine, several
    // times that on two busy cores): the bound only ends a run that is stuck.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
