// The PDF of a real result, read back by poppler as a printer or a viewer would: the document
// information, the embedded fonts and both pages rendered.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';
import { readPng } from '../../tools/png-read';
import { embeddedPipeline } from '../pipeline/embedded-pipeline';
import { composePages } from './compose';
import { computePageLayout } from './layout';
import type { TextItem } from './page-model';
import { subsetTag, usedCharacters, writePdf } from './pdf-export';
import { layoutText } from './text-layout';

const repoPath = (path: string) => fileURLToPath(new URL(`../../${path}`, import.meta.url));
const directory = mkdtempSync(join(tmpdir(), 'mosavel-pdf-'));
afterAll(() => rmSync(directory, { recursive: true, force: true }));

const poppler = (tool: string, ...args: string[]) => execFileSync(tool, args, { encoding: 'utf8' });

// pdftoppm's default output: "P6 width height 255" and three samples a pixel.
function renderPage(pdf: string, page: number, dpi: number) {
  const out = join(directory, `page-${page}`);
  execFileSync('pdftoppm', ['-r', String(dpi), '-f', String(page), '-l', String(page), '-singlefile', pdf, out]);
  const bytes = readFileSync(`${out}.ppm`);
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(bytes.subarray(0, 32).toString('latin1'))!;
  const [width, height] = [Number(header[1]), Number(header[2])];
  const samples = bytes.subarray(header[0].length);
  const mmPerPx = 25.4 / dpi;
  return {
    width,
    height,
    /** The pixel under a page point in millimetres. */
    at(xMm: number, yMm: number): [number, number, number] {
      const i = 3 * (Math.floor(yMm / mmPerPx) * width + Math.floor(xMm / mmPerPx));
      return [samples[i]!, samples[i + 1]!, samples[i + 2]!];
    },
  };
}

describe('writePdf on a photograph', () => {
  it('writes the detail-5 result of its A4 page grid as a two-page document that poppler reads and renders', async () => {
    const photo = readPng(repoPath('tools/fixtures/coffee.png'));
    const layout = computePageLayout({ paper: 'a4', imageWidth: photo.width, imageHeight: photo.height, maxColors: 12 });
    const gridName = `build/fixtures/coffee-${layout.gridWidth}x${layout.gridHeight}.png`;
    if (!existsSync(repoPath(gridName))) throw new Error(`${gridName} is missing: make grids`);
    const grid = readPng(repoPath(gridName));
    const request = { width: grid.width, height: grid.height, pixels: grid.rgba, maxColors: 12, detail: 5, detailText: null, pxPerMm: 5 };
    const { puzzle, contours } = embeddedPipeline().run(request, () => {});
    const pages = composePages(layout, puzzle, contours);
    const fonts = {
      regular: new Uint8Array(readFileSync(repoPath('web/AtkinsonHyperlegible-Regular.ttf'))),
      bold: new Uint8Array(readFileSync(repoPath('web/AtkinsonHyperlegible-Bold.ttf'))),
    };
    const pdf = join(directory, 'coffee.pdf');
    writeFileSync(pdf, await writePdf([pages.puzzle, pages.solution], fonts));

    const info = poppler('pdfinfo', pdf);
    expect(info).toMatch(/^Pages:\s+2$/m);
    expect(info).toMatch(/^Producer:\s+Mosavel$/m);
    expect(info).toMatch(/^Creator:\s+Mosavel$/m);
    expect(info).toMatch(/^Page size:\s+841\.89 x 595\.276 pts \(A4\)$/m);
    expect(info).not.toMatch(/^(CreationDate|ModDate|Title):/m);

    // name, type (two words), encoding, emb, sub, uni; then the object number.
    const used = usedCharacters([pages.puzzle, pages.solution]);
    const expectedFonts = [...used].map(([weight, characters]) => {
      const name = weight === 'bold' ? 'AtkinsonHyperlegible-Bold' : 'AtkinsonHyperlegible-Regular';
      return `${subsetTag(`${name}:${characters}`)}+${name} CID TrueType Identity-H yes yes yes`;
    });
    const fontLines = poppler('pdffonts', pdf).trim().split('\n').slice(2);
    expect(fontLines.map((line) => line.split(/\s+/).slice(0, 7).join(' '))).toEqual(expectedFonts);
    expect(expectedFonts).toHaveLength(2);

    // The solution shows each zone's colour under its label; the puzzle shows the label's
    // digits there, in grey on white.
    const solutionPage = renderPage(pdf, 2, 50);
    const puzzlePage = renderPage(pdf, 1, 150);
    expect([solutionPage.width, solutionPage.height]).toEqual([585, 414]);
    const rect = layout.puzzleRect;
    const labelled = puzzle.zones.filter((zone) => zone.label !== null);
    const labels = pages.puzzle.items.filter((item): item is TextItem => item.kind === 'text' && item.weight === 'regular');
    let matching = 0;
    let inked = 0;
    labelled.forEach((zone, i) => {
      const rendered = solutionPage.at(rect.x + zone.label!.x / 5, rect.y + zone.label!.y / 5);
      if (puzzle.colors[zone.color]!.rgb.every((channel, c) => Math.abs(channel - rendered[c]!) <= 2)) matching++;
      const box = layoutText(labels[i]!).box!;
      let darkest = 255;
      for (let x = box.x; x < box.x + box.width; x += 0.05) {
        for (let y = box.y; y < box.y + box.height; y += 0.05) darkest = Math.min(darkest, ...puzzlePage.at(x, y));
      }
      if (darkest < 140) inked++;
    });
    expect(labelled.length).toBeGreaterThan(50);
    expect(matching / labelled.length).toBeGreaterThan(0.95);
    expect(inked).toBe(labelled.length);
  });
});
