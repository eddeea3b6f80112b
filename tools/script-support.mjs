// What the benchmark scripts and the page server share: the benchmarks' one option, the Node
// build's modules, a real page result, Vite's loader for the TypeScript helpers of the browser
// tests, a harness page open in headless Chromium, and the median. Vite is imported only where
// it is used, so that a measuring process that needs none of it never loads it.
import { existsSync } from 'node:fs';

// `--runs N` or nothing; anything else ends the script with its usage.
export function parseRuns(name, defaultRuns) {
  const args = process.argv.slice(2);
  if (args.length === 0) return defaultRuns;
  if (args.length === 2 && args[0] === '--runs' && /^[1-9][0-9]*$/.test(args[1])) return Number(args[1]);
  console.error(`${name}: unknown arguments ${args.join(' ')}\nusage: node tools/${name}.mjs [--runs N]`);
  process.exit(2);
}

// Modules of build/node (made by `make web`), by name.
export async function loadNodeBuild(name, modules) {
  try {
    return await Promise.all(modules.map((module) => import(`../build/node/${module}.js`)));
  } catch (error) {
    console.error(`${name}: the Node build is missing (make web): ${error.message}`);
    process.exit(2);
  }
}

// The coffee photograph laid out on A4 at 12 colours, its page grid (build/fixtures, made by
// `make grids`) run through the WebAssembly pipeline at detail 5.
export async function coffeePageResult(name) {
  const [{ embeddedPipeline }, { readPng }, { computePageLayout }] = await loadNodeBuild(name, ['embedded-pipeline', 'png-read', 'page-layout']);
  const photo = readPng('tools/fixtures/coffee.png');
  const colors = 12;
  const detail = 5;
  const layout = computePageLayout({ paper: 'a4', imageWidth: photo.width, imageHeight: photo.height, maxColors: colors });
  const gridPath = `build/fixtures/coffee-${layout.gridWidth}x${layout.gridHeight}.png`;
  if (!existsSync(gridPath)) {
    console.error(`${name}: ${gridPath} is missing (make grids)`);
    process.exit(2);
  }
  const grid = readPng(gridPath);
  const { puzzle, contours } = embeddedPipeline().run(
    { width: grid.width, height: grid.height, pixels: grid.rgba, maxColors: colors, detail, detailText: null, pxPerMm: layout.pxPerMm },
    () => {},
  );
  return { colors, detail, layout, grid, puzzle, contours };
}

// TypeScript modules of the repository (paths from its root), loaded for Node.js by Vite as
// they stand.
export async function loadTypeScript(paths) {
  const { createServer } = await import('vite');
  const loader = await createServer({
    configFile: false,
    appType: 'custom',
    logLevel: 'warn',
    server: { middlewareMode: true, hmr: false, ws: false },
  });
  try {
    return await Promise.all(paths.map((path) => loader.ssrLoadModule(`/${path}`)));
  } finally {
    await loader.close();
  }
}

// Builds the harness page in `folder` (relative to web/), lets `prepare` add files to the built
// folder, serves it, opens it in headless Chromium and, once its body reports ready, hands the
// page to `use`; everything closes when `use` ends.
export async function inHarnessPage(folder, use, prepare = () => undefined) {
  const [{ build }, [{ harnessBuild }, { launchChromium }, { serveStatic }]] = await Promise.all([
    import('vite'),
    loadTypeScript(['web/e2e/harness-build.ts', 'web/e2e/chromium.ts', 'web/e2e/static-server.ts']),
  ]);
  const harness = harnessBuild(folder);
  await build(harness.config);
  prepare(harness.outDir);
  const server = await serveStatic(harness.outDir);
  const browser = await launchChromium();
  try {
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => document.body.dataset['state'] === 'ready');
    return await use(page);
  } finally {
    await browser.close();
    await server.close();
  }
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}
