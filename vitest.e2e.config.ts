import { defineConfig } from 'vitest/config';
import { pipelineWasmAlias } from './tools/pipeline-wasm-alias.ts';

export default defineConfig({
  resolve: { alias: pipelineWasmAlias },
  test: {
    include: ['web/**/e2e/**/*.e2e.test.ts'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 120_000,
    // expect.poll waits for a state; its default (1 s) is no bound for a busy machine.
    expect: { poll: { timeout: 60_000 } },
  },
});
