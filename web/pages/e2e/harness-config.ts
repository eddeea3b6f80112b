// The browser harness of the page renderer and the PNG export, and its fixtures.
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { harnessBuild } from '../../e2e/harness-build';
import type { PuzzleSource } from './png/harness';

const repository = fileURLToPath(new URL('../../../', import.meta.url));

export const pngHarness = harnessBuild('pages/e2e/png');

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
  mkdirSync(join(pngHarness.outDir, 'fixtures'), { recursive: true });
  for (const [name, file] of Object.entries(fixtureFiles)) copyFileSync(file, join(pngHarness.outDir, 'fixtures', name));
}
