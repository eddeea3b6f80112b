// Image intake of a 12-megapixel JPEG through to the A4 grid, in headless Chromium: the page's
// loadSourceImage (of which the bitmap decoder's share is shown apart), then the layout and
// resampleToGrid. Built and run from the repository's root by `make bench`:
//   npx vite build --ssr tools/intake-bench.ts --outDir build/intake-bench/tool
//   node build/intake-bench/tool/intake-bench.js [--runs N]
import { statSync } from 'node:fs';
import { resolve } from 'node:path';
import { build } from 'vite';
import type { BenchRun } from '../web/app/e2e/intake/harness';
import { benchJpeg, makeBenchJpeg } from '../web/app/e2e/intake/fixtures';
import { launchChromium } from '../web/e2e/chromium';
import { serveStatic } from '../web/e2e/static-server';

const args = process.argv.slice(2);
const runs = args[0] === '--runs' ? Number(args[1]) : 9;
if (!(Number.isInteger(runs) && runs >= 1) || (args.length > 0 && args.length !== 2)) {
  console.error('usage: node build/intake-bench/tool/intake-bench.js [--runs N]');
  process.exit(2);
}

const pageDir = resolve('build/intake-bench/page');
await build({ configFile: resolve('web/app/e2e/intake/vite.config.ts'), build: { outDir: pageDir } });
const photo = makeBenchJpeg(resolve(pageDir, 'fixtures'), resolve('tools/fixtures/coffee.png'));

const server = await serveStatic(pageDir);
const browser = await launchChromium();
let measured: BenchRun[];
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => document.body.dataset['state'] === 'ready');
  measured = await page.evaluate(([file, count]) => window.intakeHarness.bench(file, count), [benchJpeg, runs] as const);
} finally {
  await browser.close();
  await server.close();
}

const median = (values: number[]): number => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};
const columns: [string, (run: BenchRun) => number][] = [
  ['intake (loadSourceImage)', (run) => run.intakeMs],
  ['  of which bitmap decoding', (run) => run.bitmapMs],
  ['  drawing and reading back', (run) => run.intakeMs - run.bitmapMs],
  ['resample (layout + grid)', (run) => run.resampleMs],
  ['total', (run) => run.intakeMs + run.resampleMs],
];
const { gridWidth, gridHeight } = measured[0]!;
const megabytes = (statSync(photo).size / 1e6).toFixed(1);
console.log(`Intake bench: ${benchJpeg} (${megabytes} MB, 4000 x 3000) to the A4 grid ${gridWidth} x ${gridHeight},`);
console.log(`12 colours; headless Chromium, ${runs} runs in one page; times in ms`);
console.log(`${'step'.padEnd(28)}${'first'.padStart(9)}${'min'.padStart(9)}${'median'.padStart(9)}`);
for (const [name, value] of columns) {
  const values = measured.map(value);
  const cells = [values[0]!, Math.min(...values), median(values)].map((ms) => ms.toFixed(1).padStart(9));
  console.log(`${name.padEnd(28)}${cells.join('')}`);
}
