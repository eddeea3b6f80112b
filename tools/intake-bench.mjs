// node tools/intake-bench.mjs [--runs N]
// Image intake of a 12-megapixel JPEG through to the A4 grid, in headless Chromium: the page's
// loadSourceImage (with the bitmap decoder's share shown apart), then computePageLayout and
// resampleToGrid. Runs the intake browser harness (web/app/e2e/intake) in one page, N runs
// after each other; prints the first run and the fastest and median of all.
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { inHarnessPage, loadTypeScript, median, parseRuns } from './script-support.mjs';

const runs = parseRuns('intake-bench', 9);
const [{ benchJpeg, makeBenchJpeg }] = await loadTypeScript(['web/app/e2e/intake/fixtures.ts']);
let photo;
const measured = await inHarnessPage(
  'app/e2e/intake',
  (page) => page.evaluate(([file, count]) => window.intakeHarness.bench(file, count), [benchJpeg, runs]),
  (outDir) => (photo = makeBenchJpeg(join(outDir, 'fixtures'), 'tools/fixtures/coffee.png')),
);

const rows = [
  ['intake (loadSourceImage)', (run) => run.intakeMs],
  ['  of which bitmap decoding', (run) => run.bitmapMs],
  ['  drawing and reading back', (run) => run.intakeMs - run.bitmapMs],
  ['resample (layout + grid)', (run) => run.resampleMs],
  ['total', (run) => run.intakeMs + run.resampleMs],
];
const { gridWidth, gridHeight } = measured[0];
const megabytes = (statSync(photo).size / 1e6).toFixed(1);
console.log(`Intake bench: ${benchJpeg} (${megabytes} MB) to the A4 grid ${gridWidth} x ${gridHeight}, 12 colours;`);
console.log(`headless Chromium, ${runs} runs in one page; times in ms`);
console.log(`${'step'.padEnd(28)}${'first'.padStart(9)}${'min'.padStart(9)}${'median'.padStart(9)}`);
for (const [name, value] of rows) {
  const values = measured.map(value);
  const cells = [values[0], Math.min(...values), median(values)].map((ms) => ms.toFixed(1).padStart(9));
  console.log(`${name.padEnd(28)}${cells.join('')}`);
}
