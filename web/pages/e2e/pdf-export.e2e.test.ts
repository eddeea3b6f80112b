// The PDF writer in headless Chromium under the page's security policy: the fonts fetched from
// the page's own assets once, the PDF module loaded as a script of its own, the same bytes as
// in Node.js for a real result, and the export saved as a download.
import { readdirSync, readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page as BrowserPage } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readPng } from '../../../tools/png-read';
import { type Browser, launchChromium } from '../../e2e/chromium';
import { serveStatic, type StaticServer } from '../../e2e/static-server';
import { embeddedPipeline } from '../../pipeline/embedded-pipeline';
import { composePages } from '../compose';
import { computePageLayout } from '../layout';
import type { PuzzlePages } from '../page-model';
import { writePdf } from '../pdf-export';
import type { PdfHarness, PlainPage } from './pdf/harness';
import { pdfHarnessConfig, pdfHarnessOutDir, plainPage } from './pdf/harness-config';

const repoPath = (path: string) => fileURLToPath(new URL(`../../../${path}`, import.meta.url));
const fonts = {
  regular: new Uint8Array(readFileSync(repoPath('web/AtkinsonHyperlegible-Regular.ttf'))),
  bold: new Uint8Array(readFileSync(repoPath('web/AtkinsonHyperlegible-Bold.ttf'))),
};

let server: StaticServer;
let browser: Browser;
let pages: PuzzlePages;
let assets: string[];

// The coffee photograph's detail-5 result on its A4 page.
function composeCoffee(): PuzzlePages {
  const photo = readPng(repoPath('tools/fixtures/coffee.png'));
  const layout = computePageLayout({ paper: 'a4', imageWidth: photo.width, imageHeight: photo.height, maxColors: 12 });
  const grid = readPng(repoPath(`build/fixtures/coffee-${layout.gridWidth}x${layout.gridHeight}.png`));
  const request = { width: grid.width, height: grid.height, pixels: grid.rgba, maxColors: 12, detail: 5, detailText: null, pxPerMm: 5 };
  const { puzzle, contours } = embeddedPipeline().run(request, () => {});
  return composePages(layout, puzzle, contours);
}

beforeAll(async () => {
  await build(pdfHarnessConfig);
  assets = readdirSync(pdfHarnessOutDir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name).slice(pdfHarnessOutDir.length + 1))
    .sort();
  server = await serveStatic(pdfHarnessOutDir);
  browser = await launchChromium();
  pages = composeCoffee();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

interface OpenHarness {
  readonly page: BrowserPage;
  readonly fontRequests: string[];
  readonly problems: string[];
}

async function openHarness(): Promise<OpenHarness> {
  const page = await browser.context.newPage();
  const fontRequests: string[] = [];
  const problems: string[] = [];
  page.on('request', (request) => {
    if (request.url().endsWith('.ttf')) fontRequests.push(new URL(request.url()).pathname);
  });
  // Chromium asks for a favicon the harness does not have.
  page.on('console', (message) => {
    if ((message.type() === 'error' || message.type() === 'warning') && !message.location().url.endsWith('/favicon.ico')) problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => document.body.dataset['state'] === 'ready');
  return { page, fontRequests, problems };
}

const harness = (page: BrowserPage) => ({
  write: (pageList: PlainPage[], runs: number) =>
    page.evaluate(([pageList, runs]) => (window as unknown as { pdfHarness: PdfHarness }).pdfHarness.write(pageList, runs), [pageList, runs] as const),
  exportPdf: (fileName: string) =>
    page.evaluate(
      ([puzzle, solution, fileName]) => (window as unknown as { pdfHarness: PdfHarness }).pdfHarness.exportPdf(puzzle, solution, fileName),
      [plainPage(pages.puzzle), plainPage(pages.solution), fileName] as const,
    ),
});

const fontAsset = (weight: string) => new RegExp(`^/assets/AtkinsonHyperlegible-${weight}-[\\w-]{8}\\.ttf$`);

describe('PDF writer in Chromium', () => {
  it('builds the harness with the PDF module as a script of its own', () => {
    expect(assets).toHaveLength(5);
    expect(assets.filter((asset) => /^assets\/pdf-export-[\w-]{8}\.js$/.test(asset))).toHaveLength(1);
  });

  it('writes the same bytes as Node.js, fetching each font file once', async () => {
    const { page, fontRequests, problems } = await openHarness();
    const expected = Buffer.from(await writePdf([pages.puzzle, pages.solution], fonts));
    const first = await harness(page).write([plainPage(pages.puzzle), plainPage(pages.solution)], 1);
    const second = await harness(page).write([plainPage(pages.puzzle)], 1);
    expect(Buffer.from(first.pdf, 'base64').equals(expected)).toBe(true);
    expect(Buffer.from(second.pdf, 'base64').subarray(0, 5).toString()).toBe('%PDF-');
    expect(fontRequests).toHaveLength(2);
    expect(fontRequests[0]).toMatch(fontAsset('Regular'));
    expect(fontRequests[1]).toMatch(fontAsset('Bold'));
    expect(problems).toEqual([]);
    await page.close();
  });

  it('saves the export as a download of the finished document', async () => {
    const { page, problems } = await openHarness();
    const [download, saved] = await Promise.all([page.waitForEvent('download'), harness(page).exportPdf('foto-puzle.pdf')]);
    expect(saved).toBe('true');
    expect(download.suggestedFilename()).toBe('foto-puzle.pdf');
    const bytes = await readFile(await download.path());
    expect(bytes.equals(Buffer.from(await writePdf([pages.puzzle, pages.solution], fonts)))).toBe(true);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('fails an export whose font file is missing, and fetches both files again at the next', async () => {
    const { page, fontRequests } = await openHarness();
    let missing = true;
    await page.route('**/*-Bold-*.ttf', (route) => (missing ? route.fulfill({ status: 404, body: '' }) : route.fallback()));
    const failed = await harness(page).exportPdf('foto-puzle.pdf');
    expect(failed).toMatch(/^failed: \/assets\/AtkinsonHyperlegible-Bold-[\w-]{8}\.ttf could not be loaded \(HTTP 404\)\.$/);

    missing = false;
    const [download, saved] = await Promise.all([page.waitForEvent('download'), harness(page).exportPdf('foto-puzle.pdf')]);
    expect([saved, download.suggestedFilename()]).toEqual(['true', 'foto-puzle.pdf']);
    expect(fontRequests).toHaveLength(4);
    await page.close();
  });
});
