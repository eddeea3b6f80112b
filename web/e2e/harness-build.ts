// The browser tests' harness pages: each a folder of web/ holding an index.html and its script,
// built as the page is (the worker, the separately loaded modules and the fonts become assets
// of their own), each into its own folder under build/harness, so that tests building at the
// same time never meet.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { InlineConfig } from 'vite';
import { pipelineWasmAlias } from '../../tools/pipeline-wasm-alias.ts';

export interface HarnessBuild {
  readonly config: InlineConfig;
  readonly outDir: string;
}

/** `folder` relative to web/, e.g. "app/e2e/runner". */
export function harnessBuild(folder: string): HarnessBuild {
  const outDir = fileURLToPath(new URL(`../../build/harness/${folder}`, import.meta.url));
  const config: InlineConfig = {
    configFile: false,
    root: fileURLToPath(new URL(`../${folder}`, import.meta.url)),
    base: '/',
    publicDir: false,
    logLevel: 'warn',
    resolve: { alias: pipelineWasmAlias },
    worker: { format: 'es' },
    // The PDF module carries pdf-lib and fontkit, as in the page build.
    build: { outDir, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0, chunkSizeWarningLimit: 1200 },
  };
  return { config, outDir };
}

/** The built files, relative to the harness's output folder, sorted. */
export function builtFiles(outDir: string): string[] {
  return readdirSync(outDir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name).slice(outDir.length + 1))
    .sort();
}
