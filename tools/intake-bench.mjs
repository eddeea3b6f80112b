// node tools/intake-bench.mjs [--runs N]
// Image intake of a 12-megapixel JPEG through to the A4 grid, in headless Chromium: the page's
// loadSourceImage (with the bitmap decoder's share shown apart), then computePageLayout and
// resampleToGrid. Runs the intake browser harness (web/app/e2e/intake) in one page, N runs
// after each other; prints the first run and the fastest and median of all.
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { build, createServer } from 'vite';

const usage = 'usage: node tools/intake-bench.mjs [--runs N]';
const args = process.argv.slice(2);
let runs = 9;
if (args.length === 2 && args[0] === '--runs' && Number.isInteger(Number(args[1])) && Number(args[1]) > 0) {
  runs = Number(args[1]);
} else if (args.length !== 0) {
  console.error(`intake-bench: unknown arguments ${args.join(' ')}\n${usage}`);
  process.exit(2);
}

// The harness's build settings, its fixtures and the browser helpers are TypeScript: Vite
// loads them for Node.js as they stand.
const loader = await createServer({
  configFile: false,
  appType: 'custom',
  logLevel: 'warn',
  server: { middlewareMode: true, hmr: false, ws: false },
});
const [{ harnessConfig, harnessOutDir }, { benchJpeg, makeBenchJpeg }, { launchChromium }, { serveStatic }] =
  await Promise.all(
    ['web/app/e2e/harness-config.ts', 'web/app/e2e/intake/fixtures.ts', 'web/e2e/chromium.ts', 'web/e2e/static-server.ts'].map(
      (path) => loader.ssrLoadModule(`/${path}`),
    ),
  );
await loader.close();

await build(harnessConfig('intake'));
const photo = makeBenchJpeg(join(harnessOutDir('intake'), 'fixtures'), 'tools/fixtures/coffee.png');

const server = await serveStatic(harnessOutDir('intake'));
const browser = await launchChromium();
let measured;
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => document.body.dataset['state'] === 'ready');
  measured = await page.evaluate(([file, count]) => window.intakeHarness.bench(file, count), [benchJpeg, runs]);
} finally {
  await browser.close();
  await server.close();
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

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
