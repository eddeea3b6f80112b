// The browser harness of the page renderer and the PNG export, a page of its own built as the
// page is (the worker and the two fonts become assets of their own).
import { copyFileSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { InlineConfig } from 'vite';
import { pipelineWasmAlias } from '../../../tools/pipeline-wasm-alias.ts';
import type { PuzzleSource } from './png/harness';

const repository = fileURLToPath(new URL('../../../', import.meta.url));

export const harnessOutDir = fileURLToPath(new URL('../../../build/e2e-pages/png', import.meta.url));

export const harnessConfig: InlineConfig = {
  configFile: false,
  root: fileURLToPath(new URL('./png', import.meta.url)),
  base: '/',
  publicDir: false,
  logLevel: 'warn',
  resolve: { alias: pipelineWasmAlias },
  worker: { format: 'es' },
  build: { outDir: harnessOutDir, emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0 },
};

// The built files, relative to the harness's folder, sorted.
export function harnessAssets(): string[] {
  return readdirSync(harnessOutDir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name).slice(harnessOutDir.length + 1))
    .sort();
}

// The page composition's fixture: the coffee photo (600 × 400) as laid out on A4 at 12 colours
// (`make grids`), and the astronaut photo, square, which the harness takes in and resamples to its
// layout with the application's own intake and resampling.
export const pageGridFile = join(repository, 'build/fixtures/coffee-1200x800.png');
const fixtureFiles: Record<string, string> = {
  'coffee-grid.png': pageGridFile,
  'astronaut.png': join(repository, 'tools/fixtures/astronaut.png'),
};

export const coffeeOnA4: PuzzleSource = {
  url: '/fixtures/coffee-grid.png',
  paper: 'a4',
  imageWidth: 600,
  imageHeight: 400,
  maxColors: 12,
  detail: 5,
};
export const astronaut: Omit<PuzzleSource, 'paper' | 'maxColors' | 'detail'> = { url: '/fixtures/astronaut.png' };

// Into the built harness, after the build (which empties its folder).
export function copyHarnessFixtures(): void {
  mkdirSync(join(harnessOutDir, 'fixtures'), { recursive: true });
  for (const [name, file] of Object.entries(fixtureFiles)) copyFileSync(file, join(harnessOutDir, 'fixtures', name));
}
