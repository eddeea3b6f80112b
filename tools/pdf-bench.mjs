// node tools/pdf-bench.mjs [--runs N]
// Times writePdf on both pages of a real result: the coffee photograph laid out on A4 at 12
// colours, its page grid (build/fixtures, made by `make grids`) run through the WebAssembly
// pipeline at detail 5 and composed. In Node.js the writes run in a child process of their
// own, so that its peak resident memory above the loaded pages is the writer's alone, not the
// pipeline's; then in headless Chromium through the PDF writer's browser harness
// (web/pages/e2e/pdf), as the page runs it. Prints the first write (cold, as in a fresh
// page), the fastest and median of the others, the peak memory and the file size.
import { fork } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

const usage = 'usage: node tools/pdf-bench.mjs [--runs N]';

async function loadModules(names) {
  try {
    return await Promise.all(names.map((name) => import(`../build/node/${name}.js`)));
  } catch (error) {
    console.error(`pdf-bench: the Node build is missing (make web): ${error.message}`);
    process.exit(2);
  }
}

// The child: receives the pages, writes them `runs` + 1 times and reports.
async function measure() {
  const [{ writePdf }] = await loadModules(['page-pdf']);
  process.once('message', async ({ pages, runs }) => {
    const fonts = {
      regular: new Uint8Array(readFileSync('web/AtkinsonHyperlegible-Regular.ttf')),
      bold: new Uint8Array(readFileSync('web/AtkinsonHyperlegible-Bold.ttf')),
    };
    globalThis.gc();
    const baseline = process.memoryUsage().rss;
    const times = [];
    let size = 0;
    let peak = 0;
    for (let run = 0; run <= runs; run++) {
      const start = performance.now();
      size = (await writePdf(pages, fonts)).length;
      times.push(performance.now() - start);
      // The first write's peak, as one export in a page; maxRSS is in kibibytes.
      if (run === 0) peak = process.resourceUsage().maxRSS * 1024;
    }
    process.send({ times, size, baseline, peak }, () => process.exit(0));
  });
}

// The same pages written in headless Chromium; the page fetches its fonts and loads the PDF
// module before the first timed write.
async function measureInChromium(pages, runs) {
  // Not in the measuring child, whose memory is the writer's.
  const { build, createServer } = await import('vite');
  // The harness's build settings and the browser helpers are TypeScript: Vite loads them for
  // Node.js as they stand.
  const loader = await createServer({
    configFile: false,
    appType: 'custom',
    logLevel: 'warn',
    server: { middlewareMode: true, hmr: false, ws: false },
  });
  const [{ pdfHarnessConfig, pdfHarnessOutDir, plainPage }, { launchChromium }, { serveStatic }] = await Promise.all(
    ['web/pages/e2e/pdf/harness-config.ts', 'web/e2e/chromium.ts', 'web/e2e/static-server.ts'].map((path) => loader.ssrLoadModule(`/${path}`)),
  );
  await loader.close();
  await build(pdfHarnessConfig);

  const server = await serveStatic(pdfHarnessOutDir);
  const browser = await launchChromium();
  try {
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => document.body.dataset['state'] === 'ready');
    const { times } = await page.evaluate(([pages, count]) => window.pdfHarness.write(pages, count), [pages.map(plainPage), runs + 1]);
    return times;
  } finally {
    await browser.close();
    await server.close();
  }
}

function summary(times) {
  const [first, ...others] = times;
  others.sort((a, b) => a - b);
  const median = others[Math.floor(others.length / 2)];
  return `first ${first.toFixed(1)} ms, warm min ${others[0].toFixed(1)} ms, median ${median.toFixed(1)} ms (${others.length} runs)`;
}

async function main() {
  const args = process.argv.slice(2);
  let runs = 10;
  if (args.length === 2 && args[0] === '--runs' && Number.isInteger(Number(args[1])) && Number(args[1]) > 0) {
    runs = Number(args[1]);
  } else if (args.length !== 0) {
    console.error(`pdf-bench: unknown arguments ${args.join(' ')}\n${usage}`);
    process.exit(2);
  }

  const [{ embeddedPipeline }, { readPng }, { computePageLayout }, { composePages }] = await loadModules([
    'embedded-pipeline',
    'png-read',
    'page-layout',
    'page-compose',
  ]);
  const photo = readPng('tools/fixtures/coffee.png');
  const colors = 12;
  const detail = 5;
  const layout = computePageLayout({ paper: 'a4', imageWidth: photo.width, imageHeight: photo.height, maxColors: colors });
  const gridPath = `build/fixtures/coffee-${layout.gridWidth}x${layout.gridHeight}.png`;
  if (!existsSync(gridPath)) {
    console.error(`pdf-bench: ${gridPath} is missing (make grids)`);
    process.exit(2);
  }
  const grid = readPng(gridPath);
  const { puzzle, contours } = embeddedPipeline().run(
    { width: grid.width, height: grid.height, pixels: grid.rgba, maxColors: colors, detail, detailText: null, pxPerMm: 5 },
    () => {},
  );
  const { puzzle: puzzlePage, solution } = composePages(layout, puzzle, contours);
  const pages = [puzzlePage, solution];

  // Structured cloning keeps the Float64Arrays; shared items arrive as one object, as composed.
  const child = fork(fileURLToPath(import.meta.url), ['--measure'], { execArgv: ['--expose-gc'], serialization: 'advanced' });
  const report = await new Promise((resolve, reject) => {
    child.once('message', resolve);
    child.once('exit', (code) => reject(new Error(`pdf-bench: the measuring process ended with ${code}`)));
    child.send({ pages, runs });
  });

  const chromiumTimes = await measureInChromium(pages, runs);

  const points = (page) =>
    page.items.reduce((sum, item) => sum + (item.kind === 'path' ? item.subpaths.reduce((n, subpath) => n + subpath.points.length / 2, 0) : 0), 0);
  const texts = (page) => page.items.filter((item) => item.kind === 'text').length;
  const { times, size, baseline, peak } = report;
  const mib = (bytes) => (bytes / 2 ** 20).toFixed(1);
  console.log(
    `writePdf: coffee ${grid.width} x ${grid.height} on A4 ${layout.orientation}, ${colors} colours, detail ${detail}: ` +
      `${puzzle.zones.length} zones, puzzle page ${points(puzzlePage)} points and ${texts(puzzlePage)} texts, ` +
      `solution page ${points(solution)} points and ${texts(solution)} texts; file ${size} bytes (${(size / 1024).toFixed(0)} KiB)`,
  );
  console.log(
    `writePdf in Node.js: ${summary(times)}; peak of one write ${mib(peak - baseline)} MiB above the loaded pages (${mib(peak)} MiB resident)`,
  );
  console.log(`writePdf in Chromium: ${summary(chromiumTimes)}`);
}

if (process.argv.includes('--measure')) await measure();
else await main();
