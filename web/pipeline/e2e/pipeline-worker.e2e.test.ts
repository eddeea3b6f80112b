// The built worker in headless Chromium, started as the page's runner starts it and served
// under the page's content security policy: the WebAssembly module must compile inside the
// worker (the page itself may not compile), the worker must answer every run, and a result's
// large arrays must move to the page (the transfer probe watches the worker's side).
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Response } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { pipelineStages } from '../../shared/pipeline-messages';
import { embeddedPipeline } from '../embedded-pipeline';
import { resultJson } from '../result-json';
import { testGrid } from '../test-grid';
import type { HarnessReport } from './harness';
import { harnessGrid } from './harness-settings';
import { type Browser, launchChromium } from '../../e2e/chromium';
import { contentSecurityPolicy, serveStatic, type StaticServer } from '../../e2e/static-server';
import { installTransferProbe, resultArrayNames, resultArrayTypes } from './transfer-probe';

const outDir = fileURLToPath(new URL('../../../build/e2e', import.meta.url));

// The harness's first run, repeated here in Node.js.
function nodeOutcome(): { stages: string[]; message?: string; json?: string } {
  const stages: string[] = [];
  const pixels = testGrid(harnessGrid.width, harnessGrid.height);
  const request = { ...harnessGrid, pixels, detailText: null };
  try {
    const json = resultJson(embeddedPipeline().run(request, (stage) => stages.push(stage)));
    return { stages, json };
  } catch (error) {
    return { stages, message: (error as Error).message };
  }
}

let server: StaticServer;
let browser: Browser;
let assets: string[];
let report: HarnessReport;
const responses = new Map<string, Response>();
const consoleLines: string[] = [];
const probeFailures: string[] = [];

beforeAll(async () => {
  await build({ configFile: fileURLToPath(new URL('./vite.config.ts', import.meta.url)) });
  assets = readdirSync(outDir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name).slice(outDir.length + 1))
    .sort();
  server = await serveStatic(outDir);
  browser = await launchChromium();
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  page.on('response', (response) => responses.set(new URL(response.url()).pathname, response));
  page.on('console', (message) => consoleLines.push(message.text()));
  page.on('worker', (worker) => {
    worker.evaluate(installTransferProbe, resultArrayNames).catch((error: unknown) => {
      probeFailures.push(String(error));
    });
  });
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => document.body.dataset['state'] === 'done', undefined, { timeout: 90_000 });
  report = JSON.parse((await page.textContent('#report')) ?? '') as HarnessReport;
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe('pipeline worker in Chromium', () => {
  it('builds to the page, its script and the worker with the module inside, nothing else', () => {
    expect(assets).toHaveLength(3);
    expect(assets[0]).toMatch(/^assets\/index-[\w-]{8}\.js$/);
    expect(assets[1]).toMatch(/^assets\/pipeline\.worker-[\w-]{8}\.js$/);
    expect(assets[2]).toBe('index.html');
    console.info(`worker chunk: ${assets[1]}, ${statSync(join(outDir, assets[1]!)).size} bytes`);
  });

  it('sends the policy with the page only', async () => {
    expect(await responses.get('/')?.headerValue('content-security-policy')).toBe(contentSecurityPolicy);
    const workerPath = `/${assets[1]}`;
    expect(responses.has(workerPath)).toBe(true);
    expect(await responses.get(workerPath)?.headerValue('content-security-policy')).toBeNull();
  });

  // The harness's own probe on the page is the one violation: the worker's compilations are not.
  it('refuses WebAssembly on the page, and only there', () => {
    expect(report.pageWasm).toMatch(/^refused: /);
    expect(report.violations).toEqual(['script-src wasm-eval']);
  });

  it('answers a run with its stages and the same result or error as Node.js', () => {
    const expected = nodeOutcome();
    const run = report.runs[0]!;
    const stages = run.messages.slice(0, -1);
    expect(expected.stages).toEqual([...pipelineStages]);
    expect(stages).toEqual(pipelineStages.map((stage) => ({ type: 'progress', runId: 1, stage })));
    expect(run.pixelsLeftOnPage).toBe(0);
    expect(run.messages.at(-1)).toMatchObject({ type: 'result', runId: 1 });
    expect(run.json).toBe(expected.json);
  });

  it('moves the ten large arrays to the page, each of its exact type, leaving them detached in the worker', () => {
    expect(probeFailures).toEqual([]);
    const run = report.runs[0]!;
    expect(run.probeArmed).toBe(true);
    const received = run.arrays ?? {};
    expect(Object.fromEntries(Object.entries(received).map(([name, array]) => [name, array.type]))).toEqual(
      resultArrayTypes,
    );
    expect(run.transfer?.runId).toBe(1);
    expect(run.transfer?.arrays.map(({ name }) => name)).toEqual(resultArrayNames);
    for (const array of run.transfer?.arrays ?? []) {
      // Every array of the harness's grid holds data, so an empty one is a detached one.
      expect(array.byteLength, array.name).toBeGreaterThan(0);
      expect(received[array.name]?.byteLength, array.name).toBe(array.byteLength);
      expect(array, array.name).toMatchObject({ inTransferList: true, byteLengthAfter: 0, detachedAfter: true });
    }
  });

  it('answers an unknown detail level after the colour stages', () => {
    expect(report.runs[1]!.probeArmed).toBe(true);
    expect(report.runs[1]!.transfer).toBeUndefined();
    expect(report.runs[1]!.messages).toEqual([
      { type: 'progress', runId: 2, stage: 'smooth' },
      { type: 'progress', runId: 2, stage: 'palette' },
      { type: 'error', runId: 2, message: 'Unknown detail level: 6' },
    ]);
    expect(consoleLines.filter((line) => /error/i.test(line) && !/WebAssembly/.test(line))).toEqual([]);
  });
});
