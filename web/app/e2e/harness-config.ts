// The browser harnesses of the platform bridge, the runner and image intake, each a page of its own built
// as the page is (the worker and the desktop module become assets of their own), each into
// its own folder so that the two tests may build at the same time.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { InlineConfig } from 'vite';
import { pipelineWasmAlias } from '../../../tools/pipeline-wasm-alias.ts';

export type HarnessName = 'runner' | 'platform' | 'intake' | 'view';

export function harnessOutDir(name: HarnessName): string {
  return fileURLToPath(new URL(`../../../build/e2e-app/${name}`, import.meta.url));
}

export function harnessConfig(name: HarnessName): InlineConfig {
  return {
    configFile: false,
    root: fileURLToPath(new URL(`./${name}`, import.meta.url)),
    base: '/',
    publicDir: false,
    logLevel: 'warn',
    resolve: { alias: pipelineWasmAlias },
    worker: { format: 'es' },
    build: { outDir: harnessOutDir(name), emptyOutDir: true, target: 'es2022' },
  };
}

// The built files, relative to the harness's folder, sorted.
export function harnessAssets(name: HarnessName): string[] {
  const outDir = harnessOutDir(name);
  return readdirSync(outDir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name).slice(outDir.length + 1))
    .sort();
}
