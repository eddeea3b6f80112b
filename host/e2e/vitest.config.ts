// The desktop host's end-to-end tests: the real program under Xvfb (make test-host runs this
// inside xvfb-run), one window at a time.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['host/e2e/**/*.e2e.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
    // expect.poll waits for a state; its default (1 s) is no bound for a busy machine.
    expect: { poll: { timeout: 60_000 } },
  },
});
