import { defineConfig } from 'vitest/config';
import { pipelineWasmAlias } from './tools/pipeline-wasm-alias.ts';

export default defineConfig({
  resolve: { alias: pipelineWasmAlias },
  test: {
    include: ['web/**/e2e/**/*.e2e.test.ts'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
