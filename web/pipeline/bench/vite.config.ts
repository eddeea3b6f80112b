// The fresh-worker benchmark's page. It starts the real page's built worker asset by its URL
// (a query parameter), so this build holds only the benchmark's own script.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  publicDir: false,
  logLevel: 'warn',
  build: {
    outDir: fileURLToPath(new URL('../../../build/bench/fresh-worker', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
    // The served folder's assets/ is the real page's.
    assetsDir: 'bench',
  },
});
