// Image intake in headless Chromium, under the page's content security policy, on real files
// made with ImageMagick: decoding with the file's orientation, the working canvas, flattening
// on white, the refusals, and the release of every decoded bitmap and object URL.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type Browser, launchChromium } from '../../e2e/chromium';
import { serveStatic, type StaticServer } from '../../e2e/static-server';
import { harnessConfig, harnessOutDir } from './harness-config';
import {
  bands,
  bandsHeight,
  bandsWidth,
  fixtureFiles,
  limitFile,
  makeIntakeFixtures,
  opaqueHeight,
  opaquePixels,
  opaqueWidth,
  quadrantColors,
} from './intake/fixtures';
import type { IntakeReport, IntakeRequest } from './intake/harness';

let server: StaticServer;
let browser: Browser;
let page: Page;
const problems: string[] = [];

beforeAll(async () => {
  await build(harnessConfig('intake'));
  makeIntakeFixtures(join(harnessOutDir('intake'), 'fixtures'));
  server = await serveStatic(harnessOutDir('intake'));
  browser = await launchChromium();
  page = browser.context.pages()[0] ?? (await browser.context.newPage());
  // The browser asks for a favicon the harness does not have; a failed load of anything else
  // is reported by its response.
  page.on('console', (message) => {
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) problems.push(message.text());
  });
  page.on('response', (response) => {
    if (response.status() >= 400 && new URL(response.url()).pathname !== '/favicon.ico') {
      problems.push(`${response.status()} ${response.url()}`);
    }
  });
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => document.body.dataset['state'] === 'ready');
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const intake = (request: IntakeRequest): Promise<IntakeReport> =>
  page.evaluate((request) => window.intakeHarness.intake(request), request);

const hexRgba = (hex: string): number[] => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16)).concat(255);

// JPEG samples within a few levels of the colour written.
function expectNear(actual: readonly (readonly number[])[], expected: readonly (readonly number[])[], tolerance = 6): void {
  const far = actual.some((pixel, i) => pixel.some((value, c) => Math.abs(value - expected[i]![c]!) > tolerance));
  if (far) expect(actual).toEqual(expected);
}

// The first few pixels that differ, so that a failure shows where, not 48 000 numbers.
function pixelsDiffering(actual: readonly number[] | null | false, expected: readonly number[]): string[] {
  if (!actual || actual.length !== expected.length) return [`${actual ? actual.length : 'no'} bytes`];
  const differing: string[] = [];
  for (let i = 0; i < expected.length && differing.length < 4; i += 4) {
    const [got, want] = [actual.slice(i, i + 4), expected.slice(i, i + 4)];
    if (got.some((value, c) => value !== want[c])) differing.push(`pixel ${i / 4}: ${got.join()} for ${want.join()}`);
  }
  return differing;
}

// The bands flattened on white: transparent becomes white, red at alpha 128 (255, 127, 127).
function flatBands(): number[] {
  const flat = bands.map(([r, g, b, a]) =>
    [r, g, b].map((c) => Math.round((c * a + 255 * (255 - a)) / 255)).concat(255),
  );
  expect(flat.slice(0, 2)).toEqual([
    [255, 255, 255, 255],
    [255, 127, 127, 255],
  ]);
  return Array.from({ length: bandsWidth * bandsHeight }, (_, i) => flat[Math.floor((i % bandsWidth) / 40)]!).flat();
}

// Turned by 90° clockwise, the stored bottom-left quadrant comes to the top left.
const [storedTopLeft, storedTopRight, storedBottomLeft, storedBottomRight] = quadrantColors;
const uprightQuadrants = [storedBottomLeft, storedTopLeft, storedBottomRight, storedTopRight].map(hexRgba);

const samplesOf = (report: IntakeReport): readonly (readonly number[])[] =>
  report.outcome === 'opened' ? report.samples : [];

const quadrantCentres = [
  [0.25, 0.25],
  [0.75, 0.25],
  [0.25, 0.75],
  [0.75, 0.75],
] as const;

describe('loadSourceImage in Chromium', () => {
  it.each([
    ['PNG', fixtureFiles.alphaPng],
    ['lossless WebP', fixtureFiles.alphaWebp],
  ])('flattens a %s with transparency on white, in a copy of the pixels read', async (_, file) => {
    const report = await intake({ file, allPixels: true });
    expect(report).toMatchObject({
      outcome: 'opened',
      width: bandsWidth,
      height: bandsHeight,
      canvasWidth: bandsWidth,
      canvasHeight: bandsHeight,
      opaqueIsReadPixels: false,
      releases: { bitmapsMade: 1, bitmapsClosed: 1, urlsMade: 0 },
    });
    expect(pixelsDiffering(report.outcome === 'opened' && report.pixels, flatBands())).toEqual([]);
  });

  it('keeps the pixels read from the canvas of an opaque image, asking for an sRGB context made for reading', async () => {
    const report = await intake({ file: fixtureFiles.opaquePng, allPixels: true });
    expect(report).toMatchObject({ outcome: 'opened', width: opaqueWidth, height: opaqueHeight, opaqueIsReadPixels: true });
    expect(pixelsDiffering(report.outcome === 'opened' && report.pixels, Array.from(opaquePixels()))).toEqual([]);
    expect(report.contextRequests).toEqual([['2d', { colorSpace: 'srgb', willReadFrequently: true }]]);
    expect(report.smoothingAtDraw).toEqual(['high']);
    expect(report.readColorSpaces).toEqual(['srgb']);
  });

  it('measures and draws a JPEG tagged as turned upright', async () => {
    const report = await intake({ file: fixtureFiles.rotatedJpeg, points: quadrantCentres });
    expect(report).toMatchObject({
      outcome: 'opened',
      width: 3000,
      height: 4000,
      canvasWidth: 3000,
      canvasHeight: 4000,
      releases: { bitmapsMade: 1, bitmapsClosed: 1 },
    });
    expectNear(samplesOf(report), uprightQuadrants);
  });

  it('draws a photograph longer than 4096 pixels on a canvas scaled to 4096, keeping its natural size', async () => {
    const report = await intake({ file: fixtureFiles.largeJpeg, points: quadrantCentres });
    expect(report).toMatchObject({
      outcome: 'opened',
      width: 6000,
      height: 4000,
      canvasWidth: 4096,
      canvasHeight: 2731,
      opaqueWidth: 4096,
      opaqueHeight: 2731,
      opaqueIsReadPixels: true,
      releases: { bitmapsMade: 1, bitmapsClosed: 1 },
    });
    expectNear(samplesOf(report), quadrantColors.map(hexRgba));
  });

  // The size is tested before the shape.
  it.each([
    [100, 2000, 'opened'],
    [2000, 100, 'opened'],
    [99, 1000, 'too-small'],
    [100, 2001, 'too-elongated'],
    [2001, 100, 'too-elongated'],
    [99, 5000, 'too-small'],
  ] as const)('takes %i × %i as %s, releasing the bitmap', async (width, height, expected) => {
    const report = await intake({ file: limitFile([width, height]) });
    expect(report.outcome === 'opened' ? 'opened' : report.kind).toBe(expected);
    expect(report.releases).toMatchObject({ bitmapsMade: 1, bitmapsClosed: 1 });
    if (report.outcome === 'failed') expect(report).toMatchObject({ isImageError: true, hasCause: false });
  });

  it.each([
    ['a GIF', fixtureFiles.gif],
    ['a BMP', fixtureFiles.bmp],
  ])('refuses %s by its signature without decoding it', async (_, file) => {
    const report = await intake({ file });
    expect(report).toMatchObject({
      outcome: 'failed',
      isImageError: true,
      kind: 'unreadable',
      message: 'The image cannot be decoded.',
      hasCause: false,
      releases: { bitmapsMade: 0, urlsMade: 0 },
    });
  });

  it('refuses a truncated JPEG with the decoder’s failure as the cause, trying no other decoder', async () => {
    const report = await intake({ file: fixtureFiles.truncatedJpeg });
    expect(report).toMatchObject({
      outcome: 'failed',
      isImageError: true,
      kind: 'unreadable',
      hasCause: true,
      releases: { bitmapsMade: 0, urlsMade: 0 },
    });
    expect(report.outcome === 'failed' && report.causeName).toBe('InvalidStateError');
  });

  it.each([
    ['no 2D context', ['no-context'], { isImageError: true, kind: 'unreadable', hasCause: false }],
    ['a canvas that cannot be read', ['read-fails'], { isImageError: false, name: 'SecurityError' }],
  ] as const)('fails on %s and still closes the bitmap', async (_, breaks, failure) => {
    const report = await intake({ file: fixtureFiles.alphaPng, breaks });
    expect(report).toMatchObject({ outcome: 'failed', ...failure, releases: { bitmapsMade: 1, bitmapsClosed: 1 } });
  });
});

// Where the bitmap decoder refuses with a type error, the image element decodes, and its
// object URL is revoked on every path.
describe('loadSourceImage through the image element', () => {
  const bitmapTypeError = 'bitmap-type-error' as const;
  const revoked = { bitmapsMade: 0, urlsMade: 1, urlsRevoked: 1, urlsLive: 0 };

  it('decodes and flattens the same pixels', async () => {
    const report = await intake({ file: fixtureFiles.alphaPng, breaks: [bitmapTypeError], allPixels: true });
    expect(report).toMatchObject({ outcome: 'opened', width: bandsWidth, height: bandsHeight, releases: revoked });
    expect(pixelsDiffering(report.outcome === 'opened' && report.pixels, flatBands())).toEqual([]);
  });

  it('applies the orientation', async () => {
    const report = await intake({ file: fixtureFiles.rotatedJpeg, breaks: [bitmapTypeError], points: quadrantCentres });
    expect(report).toMatchObject({ outcome: 'opened', width: 3000, height: 4000, releases: revoked });
    expectNear(samplesOf(report), uprightQuadrants);
  });

  it.each([
    [
      'a JPEG that is no image',
      fixtureFiles.corruptJpeg,
      [],
      { kind: 'unreadable', hasCause: true, causeName: 'EncodingError' },
    ],
    ['an image too small', limitFile([99, 1000]), [], { kind: 'too-small', hasCause: false }],
    ['no 2D context', fixtureFiles.alphaPng, ['no-context'], { kind: 'unreadable', hasCause: false }],
    ['a canvas that cannot be read', fixtureFiles.alphaPng, ['read-fails'], { kind: null, name: 'SecurityError' }],
  ] as const)('refuses %s and revokes the URL', async (_, file, breaks, failure) => {
    const report = await intake({ file, breaks: [bitmapTypeError, ...breaks] });
    expect(report).toMatchObject({ outcome: 'failed', ...failure, releases: revoked });
  });
});

it('reported nothing on the console and broke no policy', () => {
  expect(problems).toEqual([]);
});
