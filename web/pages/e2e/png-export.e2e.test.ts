// The page renderer and the PNG export in headless Chromium, under the page's security policy:
// real photos laid out, run through the built worker and composed, both pages exported at 300
// dpi, with the label font served as the page serves it, and once with its files unreachable.
// The PNGs are left in build/e2e-pages/out to look at.
import { createHash } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { decodePng, readPng, type RgbaImage } from '../../../tools/png-read';
import { type Browser, launchChromium } from '../../e2e/chromium';
import { serveStatic, type StaticServer } from '../../e2e/static-server';
import { readPngChunks } from '../png';
import { astronaut, coffeeOnA4, copyHarnessFixtures, harnessAssets, harnessConfig, harnessOutDir, pageGridFile } from './harness-config';
import type { DigitInk, PageName, PngHarness, PreparedPuzzle, PuzzleSource, RegisteredFace } from './png/harness';

const outputDir = fileURLToPath(new URL('../../../build/e2e-pages/out', import.meta.url));

// A landscape page from the page grid, and the square photo on the portrait pages of both papers.
const sources: Record<string, PuzzleSource> = {
  'coffee-a4': coffeeOnA4,
  'astronaut-a4': { ...astronaut, paper: 'a4', maxColors: 10, detail: 3 },
  'astronaut-letter': { ...astronaut, paper: 'letter', maxColors: 10, detail: 3 },
};

interface Exported {
  readonly bytes: Uint8Array;
  readonly image: RgbaImage;
}

let server: StaticServer;
let browser: Browser;
let assets: string[];
const consoleLines: string[] = [];
const prepared = new Map<string, PreparedPuzzle>();
const exported = new Map<string, Exported>();
let faces: RegisteredFace[];
let fallbackPuzzle: Exported;
let inkWithFont: Record<'regular' | 'bold', DigitInk>;
let missingFonts: { faces: RegisteredFace[]; console: string[]; ink: DigitInk; png: Exported };

type Answer<Name extends keyof PngHarness> = Promise<Awaited<ReturnType<PngHarness[Name]>>>;

function call<Name extends keyof PngHarness>(page: Page, name: Name, ...args: Parameters<PngHarness[Name]>): Answer<Name> {
  return page.evaluate(
    ([name, args]) => {
      const harness = (window as unknown as { pngHarness: Record<string, (...args: unknown[]) => unknown> }).pngHarness;
      return harness[name]!(...args);
    },
    [name, args] as const,
  ) as Answer<Name>;
}

// Console lines, with the browser's own line for a failed request replaced by the request's path.
async function openHarness(lines: string[]): Promise<Page> {
  const page = await browser.context.newPage();
  page.on('console', (message) => {
    if (!message.text().startsWith('Failed to load resource')) lines.push(message.text());
  });
  page.on('response', (response) => {
    if (response.status() >= 400) lines.push(`${response.status()} ${new URL(response.url()).pathname}`);
  });
  page.on('pageerror', (error) => lines.push(`page error: ${error.message}`));
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => document.body.dataset['state'] === 'ready');
  return page;
}

async function exportPage(page: Page, id: string, name: PageName, file: string): Promise<Exported> {
  const { base64, ms } = await call(page, 'exportPng', id, name);
  const bytes = Buffer.from(base64, 'base64');
  writeFileSync(join(outputDir, `${file}.png`), bytes);
  console.info(`${file}: ${bytes.length} bytes in ${ms.toFixed(0)} ms`);
  return { bytes, image: decodePng(bytes, file) };
}

beforeAll(async () => {
  await build(harnessConfig);
  assets = harnessAssets();
  copyHarnessFixtures();
  mkdirSync(outputDir, { recursive: true });
  server = await serveStatic(harnessOutDir);
  browser = await launchChromium();

  const page = await openHarness(consoleLines);
  prepared.set('coffee-a4', await call(page, 'prepare', 'coffee-a4', sources['coffee-a4']!));
  // Before the fonts are registered, the labels fall back to the platform's sans-serif.
  fallbackPuzzle = await exportPage(page, 'coffee-a4', 'puzzle', 'coffee-a4-puzzle-fallback-font');
  faces = await call(page, 'loadFonts');
  for (const [id, source] of Object.entries(sources)) {
    if (!prepared.has(id)) prepared.set(id, await call(page, 'prepare', id, source));
    for (const name of ['puzzle', 'solution'] as const) exported.set(`${id}-${name}`, await exportPage(page, id, name, `${id}-${name}`));
  }
  inkWithFont = { regular: await call(page, 'digitInk', 'regular'), bold: await call(page, 'digitInk', 'bold') };

  // A second page whose font requests all fail.
  const lines: string[] = [];
  const unservedFonts = await openHarness(lines);
  await unservedFonts.route('**/*.ttf', (route) => route.abort());
  const missingFaces = await call(unservedFonts, 'loadFonts');
  await call(unservedFonts, 'prepare', 'coffee-a4', sources['coffee-a4']!);
  missingFonts = {
    faces: missingFaces,
    console: lines,
    ink: await call(unservedFonts, 'digitInk', 'regular'),
    png: await exportPage(unservedFonts, 'coffee-a4', 'puzzle', 'coffee-a4-puzzle-fonts-unreachable'),
  };
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const sha256 = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');

function physChunks(bytes: Uint8Array) {
  const chunks = readPngChunks(bytes);
  return {
    types: chunks.map(({ type }) => type),
    phys: chunks
      .filter(({ type }) => type === 'pHYs')
      .map(({ dataStart, length }) => Array.from(bytes.subarray(dataStart, dataStart + length))),
  };
}

// 11811 pixels a metre (00 00 2E 23) on both axes, the unit byte 1.
const phys300 = [0, 0, 0x2e, 0x23, 0, 0, 0x2e, 0x23, 1];

// The number of pixels of each colour, keyed by "#rrggbb".
function colourCounts(image: RgbaImage): Map<string, number> {
  const counts = new Map<number, number>();
  const { rgba } = image;
  for (let i = 0; i < rgba.length; i += 4) {
    const rgb = (rgba[i]! << 16) | (rgba[i + 1]! << 8) | rgba[i + 2]!;
    counts.set(rgb, (counts.get(rgb) ?? 0) + 1);
  }
  return new Map([...counts].map(([rgb, count]) => [`#${rgb.toString(16).padStart(6, '0')}`, count]));
}

describe('PNG export in Chromium', () => {
  it('builds the harness with the worker and both font files as assets of their own', () => {
    expect(assets.filter((file) => !file.startsWith('fixtures/'))).toEqual([
      expect.stringMatching(/^assets\/AtkinsonHyperlegible-Bold-[\w-]{8}\.ttf$/),
      expect.stringMatching(/^assets\/AtkinsonHyperlegible-Regular-[\w-]{8}\.ttf$/),
      expect.stringMatching(/^assets\/index-[\w-]{8}\.js$/),
      expect.stringMatching(/^assets\/pipeline\.worker-[\w-]{8}\.js$/),
      'index.html',
    ]);
  });

  it('runs the worker on the very page grid that Node.js reads', () => {
    const grid = readPng(pageGridFile);
    const coffee = prepared.get('coffee-a4')!;
    expect([coffee.gridWidth, coffee.gridHeight, coffee.orientation]).toEqual([grid.width, grid.height, 'landscape']);
    expect(coffee.gridSha256).toBe(sha256(grid.rgba));
    expect(coffee.labels).toBeGreaterThan(20);
  });

  it.each([
    ['coffee-a4', 3508, 2480],
    ['astronaut-a4', 2480, 3508],
    ['astronaut-letter', 2550, 3300],
  ])('exports both pages of %s at 300 dpi, %i × %i, with one pHYs chunk right after IHDR', (id, width, height) => {
    for (const name of ['puzzle', 'solution']) {
      const { bytes, image } = exported.get(`${id}-${name}`)!;
      expect([image.width, image.height]).toEqual([width, height]);
      const { types, phys } = physChunks(bytes);
      expect(types[0]).toBe('IHDR');
      expect(types[1]).toBe('pHYs');
      expect(types.at(-1)).toBe('IEND');
      expect(phys).toEqual([phys300]);
    }
  });

  it('fills every zone of the solution with its colour and leaves the margins white', () => {
    for (const id of Object.keys(sources)) {
      const solution = colourCounts(exported.get(`${id}-solution`)!.image);
      for (const hex of prepared.get(id)!.colors) expect(solution.get(hex) ?? 0, `${id} ${hex}`).toBeGreaterThan(100);
      for (const name of ['puzzle', 'solution']) {
        const { rgba, width } = exported.get(`${id}-${name}`)!.image;
        // The top 11 mm (129 pixels) hold nothing: the frame's stroke reaches 0.13 mm into the 12 mm margin.
        expect(rgba.subarray(0, 4 * width * 129).every((value) => value === 255), `${id} ${name}`).toBe(true);
      }
    }
    // The puzzle page shows no zone colour but in its legend swatches: far fewer pixels of each.
    const coffee = prepared.get('coffee-a4')!;
    const puzzle = colourCounts(exported.get('coffee-a4-puzzle')!.image);
    const solution = colourCounts(exported.get('coffee-a4-solution')!.image);
    const puzzleColoured = coffee.colors.reduce((sum, hex) => sum + (puzzle.get(hex) ?? 0), 0);
    const solutionColoured = coffee.colors.reduce((sum, hex) => sum + (solution.get(hex) ?? 0), 0);
    expect(puzzleColoured).toBeLessThan(solutionColoured / 20);
  });

  it('registers the regular and bold faces of the label font', () => {
    expect(faces).toEqual([
      { family: 'Atkinson Hyperlegible', weight: '400', status: 'loaded' },
      { family: 'Atkinson Hyperlegible', weight: '700', status: 'loaded' },
    ]);
    expect(consoleLines.filter((line) => line !== '404 /favicon.ico')).toEqual([]);
  });

  it('draws digits in the label font, their ink filling the text layout box', () => {
    for (const weight of ['regular', 'bold'] as const) {
      const { ink, box } = inkWithFont[weight];
      expect(ink, weight).not.toBeNull();
      // Antialiasing reaches at most a pixel past the glyphs' outlines.
      expect(Math.abs(ink!.top - box.top), weight).toBeLessThan(1.5);
      expect(Math.abs(ink!.bottom + 1 - box.bottom), weight).toBeLessThan(1.5);
      expect(ink!.left, weight).toBeGreaterThanOrEqual(Math.floor(box.left));
      expect(ink!.right, weight).toBeLessThanOrEqual(Math.ceil(box.right));
    }
  });

  it('draws the labels differently without the label font', () => {
    const puzzle = exported.get('coffee-a4-puzzle')!;
    expect([fallbackPuzzle.image.width, fallbackPuzzle.image.height]).toEqual([puzzle.image.width, puzzle.image.height]);
    expect(sha256(fallbackPuzzle.image.rgba)).not.toBe(sha256(puzzle.image.rgba));
  });

  it('warns and still draws, in the fallback face, when the font files cannot be fetched', () => {
    expect(missingFonts.faces).toEqual([]);
    expect(missingFonts.console.filter((line) => line.startsWith('The bundled fonts could not be loaded. '))).toHaveLength(1);
    const { ink, box } = missingFonts.ink;
    expect(ink).not.toBeNull();
    expect(Math.abs(ink!.top - box.top) + Math.abs(ink!.bottom + 1 - box.bottom)).toBeGreaterThan(4);
    const { image, bytes } = missingFonts.png;
    expect([image.width, image.height]).toEqual([3508, 2480]);
    expect(physChunks(bytes).phys).toEqual([phys300]);
    expect(sha256(image.rgba)).toBe(sha256(fallbackPuzzle.image.rgba));
  });
});
