import { defineConfig } from 'vitest/config';
import { pipelineWasmAlias } from './tools/pipeline-wasm-alias.ts';

export default defineConfig({
  resolve: { alias: pipelineWasmAlias },
  test: {
    include: ['web/**/*.test.ts', 'tools/**/*.test.ts'],
    exclude: ['web/**/e2e/**'],
    environment: 'node',
  },
});
