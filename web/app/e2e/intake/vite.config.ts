// The browser harness of image intake, built as the page is built.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

export const intakeHarnessDir = fileURLToPath(new URL('../../../../build/e2e-intake', import.meta.url));

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  publicDir: false,
  logLevel: 'warn',
  build: { outDir: intakeHarnessDir, emptyOutDir: true, target: 'es2022' },
});
