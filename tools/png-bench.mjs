// node tools/png-bench.mjs [--runs N]
// renderPagePng of both pages of real detail-5 A4 results in headless Chromium, as the PNG
// export calls it, and its steps apart: drawing (canvas, white fill, renderPage, until the
// pixels are rasterised), the platform's PNG encoder, the pHYs rewrite. Two results: the coffee
// page grid at 12 colours (the page composition's fixture, `make grids`) and the astronaut
// photo at 30 colours. Runs the PNG browser harness (web/pages/e2e/png) in one page, N runs
// after each other; prints the first run and the fastest and median of all.
import { existsSync } from 'node:fs';
import { build, createServer } from 'vite';

const usage = 'usage: node tools/png-bench.mjs [--runs N]';
const args = process.argv.slice(2);
let runs = 7;
if (args.length === 2 && args[0] === '--runs' && Number.isInteger(Number(args[1])) && Number(args[1]) > 0) {
  runs = Number(args[1]);
} else if (args.length !== 0) {
  console.error(`png-bench: unknown arguments ${args.join(' ')}\n${usage}`);
  process.exit(2);
}

// The harness's build settings and the browser helpers are TypeScript: Vite loads them for
// Node.js as they stand.
const loader = await createServer({
  configFile: false,
  appType: 'custom',
  logLevel: 'warn',
  server: { middlewareMode: true, hmr: false, ws: false },
});
const [harnessConfig, { launchChromium }, { serveStatic }] = await Promise.all(
  ['web/pages/e2e/harness-config.ts', 'web/e2e/chromium.ts', 'web/e2e/static-server.ts'].map((path) => loader.ssrLoadModule(`/${path}`)),
);
await loader.close();
const { astronaut, coffeeOnA4, copyHarnessFixtures, harnessOutDir, pageGridFile } = harnessConfig;
if (!existsSync(pageGridFile)) {
  console.error(`png-bench: ${pageGridFile} is missing (make grids)`);
  process.exit(2);
}

const sources = {
  'coffee, 12 colours': coffeeOnA4,
  'astronaut, 30 colours': { ...astronaut, paper: 'a4', maxColors: 30, detail: 5 },
};

await build(harnessConfig.harnessConfig);
copyHarnessFixtures();
const server = await serveStatic(harnessOutDir);
const browser = await launchChromium();
const results = [];
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => document.body.dataset['state'] === 'ready');
  await page.evaluate(() => window.pngHarness.loadFonts());
  for (const [name, source] of Object.entries(sources)) {
    const prepared = await page.evaluate(([id, source]) => window.pngHarness.prepare(id, source), [name, source]);
    const measured = await page.evaluate(([id, count]) => window.pngHarness.bench(id, count), [name, runs]);
    results.push({ name, prepared, measured });
  }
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
  ['renderPagePng', (run) => run.totalMs],
  ['  draw', (run) => run.drawMs],
  ['  encode', (run) => run.encodeMs],
  ['  pHYs rewrite', (run) => run.chunkMs],
];
console.log(`PNG bench: renderPagePng at 300 dpi, headless Chromium, ${runs} runs in one page; times in ms`);
for (const { name, prepared, measured } of results) {
  const { gridWidth, gridHeight, orientation, zones, labels } = prepared;
  console.log(`${name}: grid ${gridWidth} x ${gridHeight} on A4 ${orientation}, detail 5, ${zones} zones (${labels} labelled)`);
  console.log(`${'page and step'.padEnd(30)}${'first'.padStart(9)}${'min'.padStart(9)}${'median'.padStart(9)}`);
  for (const pageName of ['puzzle', 'solution']) {
    const pageRuns = measured.filter((run) => run.page === pageName);
    console.log(`${pageName} (${(pageRuns[0].bytes / 1e6).toFixed(2)} MB)`);
    for (const [step, value] of rows) {
      const values = pageRuns.map(value);
      const cells = [values[0], Math.min(...values), median(values)].map((ms) => ms.toFixed(1).padStart(9));
      console.log(`  ${step.padEnd(28)}${cells.join('')}`);
    }
  }
}
