// The page as the desktop host serves it and a browser opens it: exactly eight files, each
// name under assets/ carrying an eight-character content tag (the host's asset table lists
// them, and its policy pins the four scripts by hash).
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { pipelineWasmAlias } from '../tools/pipeline-wasm-alias.ts';
import { checkPageAssets } from './page-assets.ts';

// Separately loaded modules are named for the asset table, not after their source files.
const chunkNames: Record<string, string> = { 'pdf-export': 'pdfExport', 'desktop-platform': 'vadro' };

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  publicDir: false,
  logLevel: 'warn',
  resolve: { alias: pipelineWasmAlias },
  worker: { format: 'es' },
  plugins: [checkPageAssets()],
  build: {
    outDir: fileURLToPath(new URL('../build/page', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    manifest: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // The PDF module carries pdf-lib and fontkit (about 1.1 MB), loaded from the page's own
    // assets on the first export only.
    chunkSizeWarningLimit: 1200,
    rolldownOptions: {
      output: {
        chunkFileNames: (chunk) => `assets/${chunkNames[chunk.name] ?? chunk.name}-[hash].js`,
      },
    },
  },
});
