// node build/bench/fresh-worker-bench.mjs [--runs N] [--engine chromium|webkit]... [--pause-ms MS]
//   [--grid FILE.rgba --width W --height H] [--chromium-arg ARG]...
// Every run in a new worker, as the page's runner starts it, through the built worker asset of
// build/page: in headless Chromium and in WebKitGTK (build/native/mosavel-webkit-runner under
// xvfb-run). Prints each run's time from the worker's creation and its stage times, then the
// first run, the median of the later ones and their range; fails when a run's result differs
// from Node.js on the same grid. Bundled for Node.js by `make bench` (the Makefile).
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from '../web/e2e/chromium';
import { serveStatic } from '../web/e2e/static-server';
import type { FreshWorkerRun, FreshWorkerSettings } from '../web/pipeline/bench/fresh-worker-report';
import { defaultPauseMs, settingsQuery } from '../web/pipeline/bench/fresh-worker-report';
import { pipelineStages } from '../web/shared/pipeline-messages';

const usage =
  'usage: fresh-worker-bench [--runs N] [--engine chromium|webkit]... [--pause-ms MS] ' +
  '[--grid FILE.rgba --width W --height H] [--chromium-arg ARG]...';
const pageAssets = 'build/page/assets';
const servedDir = 'build/bench/fresh-worker';
const webkitRunner = 'build/native/mosavel-webkit-runner';
// A run that takes longer than this has failed.
const runLimitMs = 60_000;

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
  for (let i = 0; i < args.length; i++) {
    const flag = args[i];
    const value = args[i + 1];
    if (value === undefined) fail(`${flag} needs a value`);
    i++;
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
  return options;
}

function workerAsset(): string {
  const workers = existsSync(pageAssets) ? readdirSync(pageAssets).filter((name) => /^pipeline\.worker-[\w-]{8}\.js$/.test(name)) : [];
  if (workers.length !== 1) fail(`${pageAssets} must hold one pipeline worker (make page)`);
  return `/assets/${workers[0]}`;
}

// The benchmark's page with the real page's assets and the grid beside it, served as one folder.
function prepareServedDir(grid: string): void {
  if (!existsSync(join(servedDir, 'index.html'))) fail(`${servedDir} is not built (make bench)`);
  for (const [name, target] of [
    ['assets', pageAssets],
    ['grid.rgba', grid],
  ] as const) {
    rmSync(join(servedDir, name), { force: true, recursive: false });
    symlinkSync(resolve(target), join(servedDir, name));
  }
}

function sha256(text: string): string {
  return createHash('sha256').update(text).digest('hex');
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
  return sha256(resultJson(embeddedPipeline().run(request, () => {})));
}

async function inChromium(query: string, options: Options): Promise<FreshWorkerRun[]> {
  const server = await serveStatic(resolve(servedDir));
  const browser = await launchChromium({ args: options.chromiumArgs });
  try {
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    await page.goto(`${server.origin}/index.html?${query}`);
    await page.waitForFunction(() => document.body.dataset['state'] === 'done', undefined, {
      timeout: options.runs * (runLimitMs + options.pauseMs),
    });
    return JSON.parse((await page.textContent('#report')) ?? '[]') as FreshWorkerRun[];
  } finally {
    await browser.close();
    await server.close();
  }
}

function inWebkit(query: string, options: Options): Promise<FreshWorkerRun[]> {
  if (!existsSync(webkitRunner)) fail(`${webkitRunner} is not built (make native)`);
  const timeoutSeconds = Math.ceil((options.runs * (runLimitMs + options.pauseMs)) / 1000);
  const args = ['-a', webkitRunner, '--timeout', String(timeoutSeconds), servedDir, `index.html?${query}`];
  return new Promise((resolvePromise, reject) => {
    const child = spawn('xvfb-run', args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk: Buffer) => (stdout += chunk.toString()));
    child.stderr.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
    child.on('error', reject);
    child.on('close', (status) => {
      const lines = stdout.split('\n').filter((line) => line.startsWith('{'));
      if (status !== 0) reject(new Error(`${webkitRunner} failed (status ${status}): ${stderr.trim()}`));
      else resolvePromise(lines.map((line) => JSON.parse(line) as FreshWorkerRun));
    });
  });
}

function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

const ms = (value: number | undefined): string => (value === undefined ? '-' : Math.round(value).toString());

// Each stage's time runs from its progress message to the next one, the last to the result;
// "start" is the worker's creation to the first stage.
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
  if (!existsSync(options.grid)) fail(`no grid ${options.grid}`);
  const settings: FreshWorkerSettings = {
    worker: workerAsset(),
    grid: '/grid.rgba',
    width: options.width,
    height: options.height,
    runs: options.runs,
    pauseMs: options.pauseMs,
    maxColors: 12,
    detail: 4,
  };
  prepareServedDir(options.grid);
  const expected = await nodeDigest(options);
  const query = settingsQuery(settings);
  console.log(
    `fresh-worker bench: ${options.runs} runs a engine, each in a new worker (${settings.worker}), ` +
      `${options.width} x ${options.height} grid, ${options.pauseMs} ms apart; ms from the worker's creation`,
  );
  let differs = false;
  for (const engine of options.engines) {
    const runs = engine === 'chromium' ? await inChromium(query, options) : await inWebkit(query, options);
    if (runs.length !== options.runs) throw new Error(`${engine} answered ${runs.length} of ${options.runs} runs`);
    console.log(engine === 'chromium' ? 'Chromium (headless):' : 'WebKitGTK (xvfb-run):');
    for (const run of runs) console.log(runLine(run));
    const later = runs.slice(1).map((run) => run.totalMs);
    const summary = later.length === 0 ? '' : `, later runs median ${ms(median(later))} ms (${ms(Math.min(...later))} to ${ms(Math.max(...later))})`;
    const same = runs.every((run) => run.digest === expected);
    differs ||= !same;
    console.log(`  first run ${ms(runs[0]!.totalMs)} ms${summary}; results ${same ? 'equal' : 'DIFFER from'} Node.js's`);
  }
  if (differs) process.exitCode = 1;
}

main().catch((error: unknown) => {
  console.error(`fresh-worker-bench: ${error instanceof Error ? error.message : String(error)}`);
  process.exitCode = 1;
});
