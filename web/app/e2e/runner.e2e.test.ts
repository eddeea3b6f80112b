// The runner with the real built worker in headless Chromium, under the page's security
// policy: a new worker for each run at the worker's absolute asset path, stages and the whole
// result passed on, superseded and cancelled runs silent, and each failure as its text.
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type Browser, launchChromium } from '../../e2e/chromium';
import { builtFiles, harnessBuild } from '../../e2e/harness-build';
import { serveStatic, type StaticServer } from '../../e2e/static-server';
import { embeddedPipeline } from '../../pipeline/embedded-pipeline';
import { resultJson } from '../../pipeline/result-json';
import { testGrid } from '../../pipeline/test-grid';
import { pipelineStages } from '../../shared/pipeline-messages';
import type { RunnerHarness, RunnerScenario, ScenarioReport } from './runner/harness';
import { runnerGrid } from './runner/settings';

interface StartedWorker {
  readonly url: string;
  closed: boolean;
}

const runnerHarness = harnessBuild('app/e2e/runner');

let server: StaticServer;
let browser: Browser;
let assets: string[];
const consoleLines: string[] = [];

async function openHarness(): Promise<{ page: Page; workers: StartedWorker[] }> {
  const page = await browser.context.newPage();
  const workers: StartedWorker[] = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  page.on('pageerror', (error) => consoleLines.push(`page error: ${error.message}`));
  page.on('worker', (worker) => {
    const started: StartedWorker = { url: worker.url(), closed: false };
    workers.push(started);
    worker.on('close', () => (started.closed = true));
  });
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => document.body.dataset['state'] === 'ready');
  return { page, workers };
}

// A scenario's report, its calls read again once every worker it started is gone: whatever
// should not come would have come by then.
async function scenario(page: Page, pageWorkers: readonly StartedWorker[], name: RunnerScenario): Promise<ScenarioReport> {
  type Harness = { runnerHarness: RunnerHarness };
  const before = pageWorkers.length;
  const report = await page.evaluate((name) => (window as unknown as Harness).runnerHarness.scenarios[name](), name);
  const gone = () => pageWorkers.slice(before).every((worker) => worker.closed);
  await expect.poll(gone, { message: `the workers of scenario ${name} are gone` }).toBe(true);
  return { ...report, calls: await page.evaluate(() => (window as unknown as Harness).runnerHarness.latestCalls()) };
}

let page: Page;
let workers: StartedWorker[];

beforeAll(async () => {
  await build(runnerHarness.config);
  assets = builtFiles(runnerHarness.outDir);
  server = await serveStatic(runnerHarness.outDir);
  browser = await launchChromium();
  ({ page, workers } = await openHarness());
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const workerAsset = /^assets\/pipeline\.worker-[\w-]{8}\.js$/;

describe('pipeline runner in Chromium', () => {
  it('builds to the page, its script and the worker', () => {
    expect(assets).toHaveLength(3);
    expect(assets[0]).toMatch(/^assets\/index-[\w-]{8}\.js$/);
    expect(assets[1]).toMatch(workerAsset);
    expect(assets[2]).toBe('index.html');
  });

  it('runs the pipeline on a worker of its own, passing on every stage and the same result as Node.js', async () => {
    const before = workers.length;
    const report = await scenario(page, workers, 'run');
    const pixels = testGrid(runnerGrid.width, runnerGrid.height);
    const expected = resultJson(embeddedPipeline().run({ ...runnerGrid, pixels, detailText: null }, () => undefined));
    expect(report.calls.map(({ run, kind, value, busy }) => ({ run, kind, value, busy }))).toEqual([
      ...pipelineStages.map((stage) => ({ run: 'only', kind: 'progress', value: stage, busy: true })),
      { run: 'only', kind: 'result', value: '1', busy: false },
    ]);
    expect(report.calls.at(-1)!.json).toBe(expected);
    expect(report).toMatchObject({ callsDuringStart: 0, busyAfterStart: true, pixelsLeftOnPage: 0 });
    expect(workers.slice(before).map((worker) => worker.url)).toEqual([`${server.origin}/${assets[1]}`]);
    await expect.poll(() => workers.at(-1)!.closed).toBe(true);
    expect(report.calls.at(-1)!.durationMs!).toBeGreaterThan(0);
  });

  it('passes on the pipeline error reply after the colour stages', async () => {
    const report = await scenario(page, workers, 'errorReply');
    expect(report.calls.map(({ kind, value, busy }) => ({ kind, value, busy }))).toEqual([
      { kind: 'progress', value: 'smooth', busy: true },
      { kind: 'progress', value: 'palette', busy: true },
      { kind: 'error', value: 'Unknown detail level: 6', busy: false },
    ]);
    await expect.poll(() => workers.at(-1)!.closed).toBe(true);
  });

  it('drops everything from a run superseded at once, and ends its worker', async () => {
    const before = workers.length;
    const report = await scenario(page, workers, 'superseded');
    expect(report.calls.map(({ run, kind }) => `${run} ${kind}`)).toEqual([
      ...pipelineStages.map(() => 'second progress'),
      'second result',
    ]);
    // The first worker may end before it has started at all, and then never shows.
    expect(workers.length - before).toBeGreaterThanOrEqual(1);
    await expect.poll(() => workers.slice(before).every((worker) => worker.closed)).toBe(true);
  });

  it('calls nothing after a cancel, however long the worker would have run', async () => {
    const report = await scenario(page, workers, 'cancelled');
    expect(report.calls.map(({ kind, value, busy }) => ({ kind, value, busy }))).toEqual([
      { kind: 'progress', value: 'smooth', busy: true },
    ]);
    expect(report).toMatchObject({ busyAfterStart: true, busyAfterCancel: false });
    await expect.poll(() => workers.at(-1)!.closed).toBe(true);
  });

  it('reports a start message that cannot be posted before start returns', async () => {
    const report = await scenario(page, workers, 'postFailure');
    expect(report.callsDuringStart).toBe(1);
    expect(report.calls).toHaveLength(1);
    expect(report.calls[0]!.value).toMatch(/^The pipeline request could not be sent: DataCloneError: /);
    expect(report.calls[0]!.busy).toBe(false);
    await expect.poll(() => workers.at(-1)!.closed).toBe(true);
  });

  // The worker's script as the server might fail it: not found, or failing as it starts.
  const throwingScript = 'throw new RangeError("no pipeline here");';
  it.each([
    ['not found', { status: 404, body: '' }, 'The pipeline worker failed.'],
    ['throwing at start', { contentType: 'text/javascript', body: throwingScript }, 'Uncaught RangeError: no pipeline here'],
  ])('reports a worker script %s by its error event, with nothing on the page console', async (_name, reply, text) => {
    const harness = await openHarness();
    await harness.page.route(`**/${assets[1]}`, (route) => route.fulfill(reply));
    const linesBefore = consoleLines.length;
    const report = await scenario(harness.page, harness.workers, 'run');
    expect(report.calls.map(({ kind, value, busy }) => ({ kind, value, busy }))).toEqual([
      { kind: 'error', value: text, busy: false },
    ]);
    expect(consoleLines.slice(linesBefore).filter((line) => line.includes('no pipeline here'))).toEqual([]);
    await harness.page.close();
  });
});
