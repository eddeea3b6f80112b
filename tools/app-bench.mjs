// node tools/app-bench.mjs [--runs N]
// The whole tool in headless Chromium, through the built page (build/page) under its policy:
// a 12-megapixel JPEG picked in the file input until its puzzle preview is painted, split into
// its steps; a rerun after a colour change, from the end of the 300 ms wait to the preview; the
// PDF export (first in the page, with the module and font loading, then again); both PNGs.
// Each run is a fresh page load. The page is not changed: the steps are read from the platform
// calls they make (file input change, createImageBitmap, getImageData, new Worker, the worker's
// messages, the preview's first fill, the root's data-state, download link clicks). One more
// traced run reports the WebAssembly compile work in each worker.
import { statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createServer } from 'vite';

const usage = 'usage: node tools/app-bench.mjs [--runs N]';
const args = process.argv.slice(2);
let runs = 5;
if (args.length === 2 && args[0] === '--runs' && /^[1-9][0-9]*$/.test(args[1])) {
  runs = Number(args[1]);
} else if (args.length !== 0) {
  console.error(`app-bench: unknown arguments ${args.join(' ')}\n${usage}`);
  process.exit(2);
}

const pageDir = resolve('build/page');
try {
  statSync(join(pageDir, 'index.html'));
} catch {
  console.error('app-bench: build/page is missing (make page)');
  process.exit(2);
}

const loader = await createServer({
  configFile: false,
  appType: 'custom',
  logLevel: 'warn',
  server: { middlewareMode: true, hmr: false, ws: false },
});
const [{ launchChromium }, { serveStatic }, { makeBenchJpeg }] = await Promise.all(
  ['web/e2e/chromium.ts', 'web/e2e/static-server.ts', 'web/app/e2e/intake/fixtures.ts'].map((path) => loader.ssrLoadModule(`/${path}`)),
);
await loader.close();
const photo = makeBenchJpeg(resolve('build/bench'), 'tools/fixtures/coffee.png');

// Installed before the page's own scripts: marks on the page's clock at each platform call.
function instrument() {
  const marks = [];
  const mark = (name) => marks.push([name, performance.now()]);
  window.benchMarks = marks;
  addEventListener('change', (event) => event.target?.type === 'file' && mark('picked'), true);
  addEventListener('click', (event) => event.target?.closest?.('.export') && mark('export-click'), true);
  const createBitmap = window.createImageBitmap;
  window.createImageBitmap = function (...args) {
    mark('decode-start');
    return createBitmap.apply(this, args).finally(() => mark('decode-end'));
  };
  const getImageData = CanvasRenderingContext2D.prototype.getImageData;
  CanvasRenderingContext2D.prototype.getImageData = function (...args) {
    const data = getImageData.apply(this, args);
    mark('read-back-end');
    return data;
  };
  const fillRect = CanvasRenderingContext2D.prototype.fillRect;
  CanvasRenderingContext2D.prototype.fillRect = function (...args) {
    if (this.canvas.classList?.contains('preview__canvas')) mark('preview-fill');
    return fillRect.apply(this, args);
  };
  const setTimer = window.setTimeout;
  window.setTimeout = function (callback, delay, ...rest) {
    if (delay !== 300 || typeof callback !== 'function') return setTimer(callback, delay, ...rest);
    return setTimer(() => (mark('debounce-end'), callback()), delay, ...rest);
  };
  const linkClick = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (this.download) mark(`download ${this.download}`);
    return linkClick.apply(this);
  };
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(...args) {
      mark('worker-create');
      super(...args);
      let first = true;
      this.addEventListener('message', (event) => {
        if (event.data?.type === 'progress' && first) {
          first = false;
          mark('first-progress');
        } else if (event.data?.type === 'result') {
          mark('result');
          marks.push(['worker-duration', event.data.durationMs]);
        }
      });
    }
  };
  new MutationObserver((records) => {
    for (const record of records) {
      const state = record.target.dataset?.state;
      if (record.attributeName !== 'data-state') continue;
      mark(`state ${state}`);
      if (state === 'ready') requestAnimationFrame(() => mark('frame'));
    }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-state'] });
}

const server = await serveStatic(pageDir);
const browser = await launchChromium({ viewport: { width: 1100, height: 760 }, acceptDownloads: true });
const page = browser.context.pages()[0] ?? (await browser.context.newPage());
await page.addInitScript(instrument);
const errors = [];
page.on('pageerror', (error) => errors.push(error.message));
page.on('console', (message) => {
  if (message.type() === 'error' && !message.location().url.endsWith('/favicon.ico')) errors.push(message.text());
});

const marks = () => page.evaluate(() => window.benchMarks.splice(0));
const waitForMark = (name, count = 1) =>
  page.waitForFunction(
    ([wanted, n]) => window.benchMarks.filter(([mark]) => mark === wanted).length >= n,
    [name, count],
    { timeout: 120_000 },
  );

// One user session: the page opens (fonts loaded, as they are long before anyone picks a file),
// a photo is picked, a colour changed, the PDF exported twice and the PNGs once.
async function session() {
  // Every session starts from the default preferences: 12 colours, detail 4, A4.
  await page.goto(`${server.origin}/`);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.waitForFunction(() => document.querySelector('.app')?.dataset.state === 'empty');
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(300);
  await marks();
  await page.setInputFiles('input[type=file]', photo);
  await waitForMark('frame');
  const open = await marks();
  await page.fill('#colors-input', '11');
  await waitForMark('frame');
  const rerun = await marks();
  const pdfs = [];
  for (let i = 0; i < 2; i++) {
    await page.click('.export .button >> nth=0');
    await waitForMark('download coffee-4000x3000-puzle.pdf');
    await page.waitForFunction(() => !document.querySelector('.export .button').disabled);
    pdfs.push(await marks());
  }
  await page.click('.export .button >> nth=1');
  await waitForMark('download coffee-4000x3000-solucion.png');
  await page.waitForFunction(() => !document.querySelector('.export .button').disabled);
  const pngs = await marks();
  return { open, rerun, pdfs, pngs };
}

const at = (list, name, after = -Infinity) => list.find(([mark, time]) => mark === name && time >= after)?.[1] ?? Number.NaN;
const value = (list, name) => list.find(([mark]) => mark === name)?.[1] ?? Number.NaN;

function openSteps(list) {
  const picked = at(list, 'picked');
  const decodeStart = at(list, 'decode-start');
  const decodeEnd = at(list, 'decode-end');
  const readBack = at(list, 'read-back-end');
  const workerCreate = at(list, 'worker-create');
  const firstProgress = at(list, 'first-progress');
  const result = at(list, 'result');
  const fill = at(list, 'preview-fill', result);
  const ready = at(list, 'state ready');
  const frame = at(list, 'frame');
  return {
    steps: [
      ['read (file bytes, signature)', decodeStart - picked],
      ['decode (createImageBitmap)', decodeEnd - decodeStart],
      ['working canvas (draw, read back)', readBack - decodeEnd],
      ['opaque check, layout, resample', workerCreate - readBack],
      ['worker start + module compile', firstProgress - workerCreate],
      ['pipeline (first stage to result)', result - firstProgress],
      ['compose (font wait, pages)', fill - result],
      ['draw the preview', ready - fill],
      ['to the next frame', frame - ready],
    ],
    total: frame - picked,
    workerMs: value(list, 'worker-duration'),
  };
}

function rerunSteps(list) {
  const start = at(list, 'debounce-end');
  const workerCreate = at(list, 'worker-create');
  const firstProgress = at(list, 'first-progress');
  const result = at(list, 'result');
  const fill = at(list, 'preview-fill', result);
  return {
    steps: [
      ['layout, resample', workerCreate - start],
      ['worker start + module compile', firstProgress - workerCreate],
      ['pipeline (first stage to result)', result - firstProgress],
      ['compose (font wait, pages)', fill - result],
      ['draw the preview', at(list, 'state ready') - fill],
      ['to the next frame', at(list, 'frame') - at(list, 'state ready')],
    ],
    total: at(list, 'frame') - start,
    workerMs: value(list, 'worker-duration'),
  };
}

const exportMs = (list, fileName) => at(list, `download ${fileName}`) - at(list, 'export-click');

const sessions = [];
let traced;
try {
  for (let i = 0; i < runs; i++) sessions.push(await session());
  traced = await tracedSession();
} finally {
  await browser.close();
  await server.close();
}
if (errors.length > 0) {
  console.error(`app-bench: the page reported errors:\n${errors.join('\n')}`);
  process.exit(1);
}

// The WebAssembly work on each worker's thread during a session, from Chromium's trace.
async function tracedSession() {
  const cdp = await browser.context.newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (data) => events.push(...data.value));
  const complete = new Promise((done) => cdp.once('Tracing.tracingComplete', done));
  await cdp.send('Tracing.start', {
    traceConfig: { includedCategories: ['v8.wasm', 'disabled-by-default-v8.wasm.detailed', 'v8', 'devtools.timeline'] },
    transferMode: 'ReportEvents',
  });
  await page.goto(`${server.origin}/`);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.waitForFunction(() => document.querySelector('.app')?.dataset.state === 'empty');
  await page.evaluate(() => document.fonts.ready);
  await page.setInputFiles('input[type=file]', photo);
  await waitForMark('frame');
  await page.fill('#colors-input', '11');
  await waitForMark('frame', 2);
  await cdp.send('Tracing.end');
  await complete;
  const durationMs = (name, tid) => events.filter((e) => e.name === name && (tid === undefined || e.tid === tid)).reduce((sum, e) => sum + (e.dur ?? 0) / 1000, 0);
  const compileThreads = [...new Set(events.filter((e) => e.name === 'wasm.SyncCompile').map((e) => e.tid))];
  return compileThreads.map((tid) => ({
    syncCompile: durationMs('wasm.SyncCompile', tid),
    instantiate: durationMs('wasm.SyncInstantiate', tid),
    lazyCompile: durationMs('wasm.CompileLazy', tid),
    scriptCompile: durationMs('v8.compileModule', tid),
    cacheLookups: events.filter((e) => e.name === 'wasm.GetNativeModuleFromCache' && e.tid === tid).length,
    // Tier-up runs on background threads, beside the pipeline; counted for the whole session.
    topTier: durationMs('wasm.TopTierCompilation'),
  }));
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const cell = (ms) => (Number.isFinite(ms) ? ms.toFixed(0) : '-').padStart(8);
// The last row is the total that the shares refer to, when shares are asked for.
function table(title, rows, shares = true) {
  console.log(`\n${title}`);
  console.log(`${'step'.padEnd(40)}${'min'.padStart(8)}${'median'.padStart(8)}${shares ? 'share'.padStart(8) : ''}`);
  const total = median(rows.at(-1)[1]);
  for (const [name, values] of rows) {
    const share = !shares || name === 'total' || name.startsWith('  (') ? '' : `${((100 * median(values)) / total).toFixed(0)} %`;
    console.log(`${name.padEnd(40)}${cell(Math.min(...values))}${cell(median(values))}${share.padStart(8)}`);
  }
}

function stepRows(measured) {
  const rows = measured[0].steps.map(([name], i) => [name, measured.map((run) => run.steps[i][1])]);
  rows.push(['  (worker durationMs)', measured.map((run) => run.workerMs)]);
  rows.push(['total', measured.map((run) => run.total)]);
  return rows;
}

const megabytes = (statSync(photo).size / 1e6).toFixed(1);
console.log(`App bench: ${photo.split('/').at(-1)} (${megabytes} MB, 4000 x 3000) on A4, 12 colours, detail 4;`);
console.log(`headless Chromium through build/page, ${runs} fresh page loads; times in ms, share of the median total`);
table('Picked to puzzle preview painted', stepRows(sessions.map((s) => openSteps(s.open))));
table('Rerun after a colour change (12 to 11), from the end of the 300 ms wait', stepRows(sessions.map((s) => rerunSteps(s.rerun))));
table('Export', [
  ['PDF, first in the page (module, fonts)', sessions.map((s) => exportMs(s.pdfs[0], 'coffee-4000x3000-puzle.pdf'))],
  ['PDF, again', sessions.map((s) => exportMs(s.pdfs[1], 'coffee-4000x3000-puzle.pdf'))],
  ['PNG, the puzzle page', sessions.map((s) => exportMs(s.pngs, 'coffee-4000x3000-puzle.png'))],
  ['PNG, both pages', sessions.map((s) => exportMs(s.pngs, 'coffee-4000x3000-solucion.png'))],
], false);
console.log('\nWebAssembly in each new worker (one traced session: the first run, then the rerun), ms');
for (const [i, worker] of traced.entries()) {
  const main = worker.syncCompile + worker.instantiate + worker.lazyCompile;
  console.log(
    `worker ${i + 1}: compile ${worker.syncCompile.toFixed(1)}, instantiate ${worker.instantiate.toFixed(1)}, ` +
      `lazy compile of functions ${worker.lazyCompile.toFixed(1)} (on the worker's thread: ${main.toFixed(1)}); ` +
      `script compile ${worker.scriptCompile.toFixed(1)}; native-module cache lookups ${worker.cacheLookups}`,
  );
}
if (traced.length > 0) console.log(`background tier-up compilation over the session: ${traced[0].topTier.toFixed(0)}`);
