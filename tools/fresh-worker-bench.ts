// xvfb-run -a node build/bench/fresh-worker-bench.mjs [--runs N] [--engine chromium|webkit]...
//   [--pause-ms MS] [--grid FILE.rgba --width W --height H] [--chromium-arg ARG]...
// Every run in a new worker, as the page's runner starts it, through the built worker asset:
// in the built page in headless Chromium, and in the desktop program's own web view
// (WebKitGTK, the test build's page script), each with a fresh profile. Prints each run's time
// from the worker's creation and its stage times, then the first run and the median and range
// of the later ones; fails when a run's result differs from Node.js's on the same grid.
// Bundled for Node.js by `make bench-fresh-worker`.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { makeProfile, pageAssets, pageReport, runHost } from '../host/e2e/host-process';
import { launchChromium } from '../web/e2e/chromium';
import { serveStatic } from '../web/e2e/static-server';
import type { FreshWorkerRun, FreshWorkerSettings } from '../web/pipeline/bench/fresh-worker-runs';
import { freshWorkerRuns } from '../web/pipeline/bench/fresh-worker-runs';
import { pipelineStages } from '../web/shared/pipeline-messages';

const usage =
  'usage: fresh-worker-bench [--runs N] [--engine chromium|webkit]... [--pause-ms MS] ' +
  '[--grid FILE.rgba --width W --height H] [--chromium-arg ARG]...';
// The page's debounce: reruns come at least this far apart.
const defaultPauseMs = 300;
// A run that takes longer than this has failed.
const runLimitMs = 60_000;
// Chromium's folder: the built page with the grid beside it.
const servedDir = 'build/bench/fresh-worker';

type Engine = 'chromium' | 'webkit';

interface Options {
  runs: number;
  engines: Engine[];
  pauseMs: number;
  grid: string;
  width: number;
  height: number;
  chromiumArgs: string[];
}

function fail(problem: string): never {
  console.error(`fresh-worker-bench: ${problem}\n${usage}`);
  process.exit(2);
}

function parseOptions(args: readonly string[]): Options {
  const options: Options = {
    runs: 8,
    engines: [],
    pauseMs: defaultPauseMs,
    grid: 'build/fixtures/coffee-930x628.rgba',
    width: 930,
    height: 628,
    chromiumArgs: [],
  };
  for (let i = 0; i < args.length; i += 2) {
    const [flag, value] = [args[i], args[i + 1]];
    if (value === undefined) fail(`${flag} needs a value`);
    const count = (): number => {
      const number = Number(value);
      if (!Number.isInteger(number) || number < 0) fail(`${flag} needs a whole number, not "${value}"`);
      return number;
    };
    if (flag === '--runs') options.runs = Math.max(count(), 1);
    else if (flag === '--pause-ms') options.pauseMs = count();
    else if (flag === '--grid') options.grid = value;
    else if (flag === '--width') options.width = count();
    else if (flag === '--height') options.height = count();
    else if (flag === '--chromium-arg') options.chromiumArgs.push(value);
    else if (flag === '--engine' && (value === 'chromium' || value === 'webkit')) options.engines.push(value);
    else fail(`unknown argument ${flag} ${value}`);
  }
  if (options.engines.length === 0) options.engines = ['chromium', 'webkit'];
  if (!existsSync(options.grid)) fail(`no grid ${options.grid}`);
  return options;
}

// The same start message run by the worker's loader in Node.js.
async function nodeDigest(options: Options): Promise<string> {
  const load = (name: string) => import(pathToFileURL(resolve(`build/node/${name}.js`)).href);
  const [{ embeddedPipeline }, { resultJson }] = await Promise.all([load('embedded-pipeline'), load('result-json')]);
  const request = {
    width: options.width,
    height: options.height,
    pixels: new Uint8Array(readFileSync(options.grid)),
    maxColors: 12,
    detail: 4,
    detailText: null,
    pxPerMm: 5,
  };
  return createHash('sha256').update(resultJson(embeddedPipeline().run(request, () => {}))).digest('hex');
}

type RunSettings = Omit<FreshWorkerSettings, 'grid'>;

async function inChromium(settings: RunSettings, options: Options): Promise<FreshWorkerRun[]> {
  rmSync(servedDir, { recursive: true, force: true });
  mkdirSync(servedDir, { recursive: true });
  for (const [name, target] of [
    ['index.html', 'build/page/index.html'],
    ['assets', 'build/page/assets'],
    ['grid.rgba', options.grid],
  ] as const) {
    symlinkSync(resolve(target), join(servedDir, name));
  }
  const server = await serveStatic(resolve(servedDir));
  const browser = await launchChromium({ args: options.chromiumArgs });
  try {
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    page.setDefaultTimeout(options.runs * (runLimitMs + options.pauseMs));
    await page.goto(`${server.origin}/index.html`);
    return await page.evaluate(freshWorkerRuns, { ...settings, grid: { url: '/grid.rgba' } });
  } finally {
    await browser.close();
    await server.close();
  }
}

async function inWebkit(settings: RunSettings, options: Options): Promise<FreshWorkerRun[]> {
  const script =
    `const freshWorkerRuns = ${freshWorkerRuns.toString()};\n` +
    `window.addEventListener('load', () => freshWorkerRuns(${JSON.stringify({ ...settings, grid: { hostFile: true } })})` +
    `.then((runs) => { mosavelTest.report({ runs }); mosavelTest.quit(); }, ` +
    `(error) => { mosavelTest.report({ scriptError: String(error) }); mosavelTest.quit(); }));\n`;
  const profile = makeProfile();
  try {
    const run = await runHost({
      profile,
      script,
      answers: [resolve(options.grid)],
      timeoutMs: options.runs * (runLimitMs + options.pauseMs),
    });
    const report = pageReport(run);
    if (!Array.isArray(report['runs'])) {
      throw new Error(`the desktop program gave no runs: ${String(report['scriptError'] ?? run.stderr.trim())}`);
    }
    return report['runs'] as FreshWorkerRun[];
  } finally {
    profile.remove();
  }
}

function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

const ms = (value: number | undefined): string => (value === undefined ? '-' : Math.round(value).toString());

// A stage's time runs from its progress message to the next one, the last one's to the
// result; "start" is from the worker's creation to the first stage.
function runLine(run: FreshWorkerRun): string {
  const starts = run.stageStartsMs;
  const stages = pipelineStages.map((stage, i) => {
    const next = i + 1 < pipelineStages.length ? starts[pipelineStages[i + 1]!] : run.totalMs;
    const begin = starts[stage];
    return `${stage} ${begin === undefined || next === undefined ? '-' : ms(next - begin)}`;
  });
  const error = run.error === undefined ? '' : `  error: ${run.error}`;
  return `  run ${run.runId}: ${ms(run.totalMs)} ms (worker ${ms(run.durationMs)})  start ${ms(starts.smooth)}  ${stages.join('  ')}${error}`;
}

async function main(): Promise<void> {
  const options = parseOptions(process.argv.slice(2));
  const workerUrl = pageAssets()['pipeline.worker.js'];
  if (workerUrl === undefined) fail('build/page holds no pipeline worker (make page)');
  const settings: RunSettings = {
    workerUrl,
    width: options.width,
    height: options.height,
    maxColors: 12,
    detail: 4,
    runs: options.runs,
    pauseMs: options.pauseMs,
  };
  const expected = await nodeDigest(options);
  console.log(
    `fresh-worker bench: ${options.runs} runs an engine, each in a new worker (${workerUrl}), ` +
      `${options.width} x ${options.height} grid, ${options.pauseMs} ms apart; ms from the worker's creation`,
  );
  let differs = false;
  for (const engine of options.engines) {
    const runs = engine === 'chromium' ? await inChromium(settings, options) : await inWebkit(settings, options);
    console.log(engine === 'chromium' ? 'Chromium (headless):' : 'WebKitGTK (the desktop program):');
    for (const run of runs) console.log(runLine(run));
    const later = runs.slice(1).map((run) => run.totalMs);
    const range = later.length === 0 ? '' : `, later runs median ${ms(median(later))} ms (${ms(Math.min(...later))} to ${ms(Math.max(...later))})`;
    const same = runs.length === options.runs && runs.every((run) => run.digest === expected);
    differs ||= !same;
    console.log(`  first run ${ms(runs[0]?.totalMs)} ms${range}; results ${same ? 'equal' : 'DIFFER from'} Node.js's`);
  }
  if (differs) process.exitCode = 1;
}

main().catch((error: unknown) => {
  console.error(`fresh-worker-bench: ${error instanceof Error ? error.message : String(error)}`);
  process.exitCode = 1;
});
