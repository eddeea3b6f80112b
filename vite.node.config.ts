// The worker's WebAssembly loader, its result's JSON form, the PNG reader, the page layout and
// composition and the PDF writer, built as ES modules for the Node.js tools
// (tools/wasm-pipeline.mjs, tools/compose-bench.mjs, tools/pdf-bench.mjs), so that they run the
// page's and the worker's own code.
import { defineConfig } from 'vite';
import { pipelineWasmAlias } from './tools/pipeline-wasm-alias.ts';

export default defineConfig({
  resolve: { alias: pipelineWasmAlias },
  publicDir: false,
  logLevel: 'warn',
  build: {
    outDir: 'build/node',
    emptyOutDir: true,
    target: 'node20',
    minify: false,
    lib: {
      entry: {
        'embedded-pipeline': 'web/pipeline/embedded-pipeline.ts',
        'result-json': 'web/pipeline/result-json.ts',
        'png-read': 'tools/png-read.ts',
        'page-layout': 'web/pages/layout.ts',
        'page-compose': 'web/pages/compose.ts',
        'page-pdf': 'web/pages/pdf-export.ts',
      },
      formats: ['es'],
    },
    rolldownOptions: { external: [/^node:/] },
  },
});
