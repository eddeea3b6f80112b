// The whole tool in headless Chromium: the built page (build/page, `make page`) served under its
// security policy, driven as a user would: open a photograph by the picker and by a drop, watch
// the stages, switch views, change colours, detail and paper, export the PDF and both PNGs and
// check the files, reload and find the preferences, fail on a GIF. Screenshots of the ready
// state in each view go to build/e2e-app/screens.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Download, FileChooser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type Browser, launchChromium } from '../../e2e/chromium';
import { serveStatic, type StaticServer } from '../../e2e/static-server';
import { computePageLayout } from '../../pages/layout';

const pageDir = resolve('build/page');
const workDir = resolve('build/e2e-app/controller');
const screenDir = resolve('build/e2e-app/screens');
const stageTexts = ['Suavizando…', 'Calculando colores…', 'Creando zonas…', 'Simplificando zonas…', 'Colocando números…', 'Trazando contornos…'];
const stagePercents = ['0', '25', '30', '32', '65', '97'];

// Real photographs as a camera or a phone would save them: JPEG, and a GIF that must be refused.
const files = {
  portrait: join(workDir, 'astronaut.jpg'),
  dropped: join(workDir, 'chelsea.jpg'),
  gif: join(workDir, 'coffee.gif'),
};

let server: StaticServer;
let browser: Browser;
let page: Page;
const consoleLines: string[] = [];
const workerUrls: string[] = [];
const choosers: FileChooser[] = [];

function state(): Promise<string | undefined> {
  return page.evaluate(() => document.querySelector<HTMLElement>('.app')?.dataset['state']);
}

async function waitForState(expected: string): Promise<void> {
  await page.waitForFunction((wanted) => document.querySelector<HTMLElement>('.app')?.dataset['state'] === wanted, expected, {
    timeout: 60_000,
  });
}

const text = (selector: string) => page.locator(selector).textContent();

// The displayed canvas: its size in CSS pixels and a digest of its pixels.
function canvasShape(): Promise<{ width: number; height: number; hidden: boolean; digest: string }> {
  return page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>('.preview__canvas')!;
    const url = canvas.toDataURL();
    let hash = 0;
    for (let i = 0; i < url.length; i++) hash = (hash * 31 + url.charCodeAt(i)) >>> 0;
    return { width: canvas.clientWidth, height: canvas.clientHeight, hidden: canvas.hidden === true, digest: `${url.length}:${hash}` };
  });
}

async function download(action: () => Promise<void>, count = 1): Promise<Download[]> {
  const downloads: Download[] = [];
  const all = new Promise<void>((done) => {
    const onDownload = (item: Download) => {
      downloads.push(item);
      if (downloads.length === count) {
        page.off('download', onDownload);
        done();
      }
    };
    page.on('download', onDownload);
  });
  await action();
  await all;
  return downloads;
}

// Width, height and the pHYs chunk's pixels a metre of a PNG file.
function pngFacts(bytes: Buffer): { width: number; height: number; physChunks: number; pxPerMetre: number[] } {
  const facts = { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), physChunks: 0, pxPerMetre: [] as number[] };
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    if (type === 'pHYs') {
      facts.physChunks++;
      facts.pxPerMetre = [bytes.readUInt32BE(at + 8), bytes.readUInt32BE(at + 12), bytes[at + 16]!];
    }
    at += 12 + length;
  }
  return facts;
}

async function screenshot(name: string): Promise<void> {
  await page.screenshot({ path: join(screenDir, `${name}.png`) });
}

beforeAll(async () => {
  if (!existsSync(join(pageDir, 'index.html'))) throw new Error('build/page is missing: run make page first.');
  rmSync(workDir, { recursive: true, force: true });
  mkdirSync(workDir, { recursive: true });
  mkdirSync(screenDir, { recursive: true });
  execFileSync('convert', ['tools/fixtures/astronaut.png', '-quality', '90', files.portrait]);
  execFileSync('convert', ['tools/fixtures/chelsea.png', '-quality', '90', files.dropped]);
  execFileSync('convert', ['tools/fixtures/coffee.png', files.gif]);
  server = await serveStatic(pageDir);
  browser = await launchChromium({ viewport: { width: 1100, height: 760 }, acceptDownloads: true });
  page = browser.context.pages()[0] ?? (await browser.context.newPage());
  page.on('console', (message) => {
    // The browser asks for a site icon that the page does not have.
    if (!message.location().url.endsWith('/favicon.ico')) consoleLines.push(`${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => consoleLines.push(`page error: ${error.message}`));
  page.on('worker', (worker) => workerUrls.push(worker.url()));
  // Listening from the start turns the interception of file choosers on before any opens.
  page.on('filechooser', (chooser) => choosers.push(chooser));
  await page.goto(`${server.origin}/`);
  await waitForState('empty');
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe('the tool in a browser', () => {
  it('starts empty, with the stored defaults and export disabled', async () => {
    expect(await page.title()).toBe('Mosavel');
    expect(await page.locator('.empty-state__message').textContent()).toBe('Abre una imagen o arrástrala aquí');
    expect(await page.inputValue('#colors-input')).toBe('12');
    expect(await page.inputValue('#detail-input')).toBe('4');
    expect(await page.getAttribute('.toggle__button:text-is("A4")', 'aria-pressed')).toBe('true');
    expect(await page.locator('.export .button').evaluateAll((buttons) => buttons.map((b) => (b as HTMLButtonElement).disabled))).toEqual([
      true,
      true,
    ]);
  });

  it('opens a photograph by the picker, shows every stage, then the puzzle', async () => {
    // Every change of the progress block, as the user would have seen it.
    await page.evaluate(() => {
      const seen: [string, string][] = [];
      (window as unknown as { stagesSeen: typeof seen }).stagesSeen = seen;
      const progress = document.querySelector('.progress')!;
      new MutationObserver(() => {
        const stage = progress.querySelector('.progress__stage')!.textContent ?? '';
        const percent = progress.querySelector('.progress__bar')!.getAttribute('aria-valuenow') ?? '';
        const last = seen.at(-1);
        if (!(progress as HTMLElement).hidden && (last?.[0] !== stage || last[1] !== percent)) seen.push([stage, percent]);
      }).observe(progress, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await page.click('.empty-state .button');
    await expect.poll(() => choosers.length).toBe(1);
    await choosers[0]!.setFiles(files.portrait);
    await waitForState('ready');
    const seen = await page.evaluate(() => (window as unknown as { stagesSeen: [string, string][] }).stagesSeen);
    expect(seen).toEqual(stageTexts.map((stage, i) => [stage, stagePercents[i]]));
    expect(await text('.controls__file')).toBe('astronaut.jpg');
    expect(await text('.status__result')).toMatch(/^[0-9]+ zonas · [0-9]+ de 12 colores$/);
    expect(Number(await page.getAttribute('.app', 'data-pipeline-ms'))).toBeGreaterThan(0);
    expect(await page.isHidden('.progress')).toBe(true);
    expect(await page.isHidden('.empty-state')).toBe(true);
    expect(workerUrls).toHaveLength(1);
    expect(workerUrls[0]).toMatch(/\/assets\/pipeline\.worker-[A-Za-z0-9_-]{8}\.js$/);
    const shape = await canvasShape();
    const layout = computePageLayout({ paper: 'a4', imageWidth: 512, imageHeight: 512, maxColors: 12 });
    expect(shape.hidden).toBe(false);
    expect(shape.width / shape.height).toBeCloseTo(layout.pageWidthMm / layout.pageHeightMm, 2);
    expect(await page.locator('.export .button').evaluateAll((buttons) => buttons.map((b) => (b as HTMLButtonElement).disabled))).toEqual([
      false,
      false,
    ]);
    await screenshot('ready-puzzle');
  });

  it('switches between puzzle, solution and original', async () => {
    const puzzle = await canvasShape();
    await page.click('.toggle__button:text-is("Solución")');
    const solution = await canvasShape();
    expect(await page.getAttribute('.toggle__button:text-is("Solución")', 'aria-pressed')).toBe('true');
    expect(solution.digest).not.toBe(puzzle.digest);
    expect([solution.width, solution.height]).toEqual([puzzle.width, puzzle.height]);
    await screenshot('ready-solution');
    await page.click('.toggle__button:text-is("Original")');
    const original = await canvasShape();
    expect(original.width).toBe(original.height);
    await screenshot('ready-original');
    await page.click('.toggle__button:text-is("Puzle")');
    expect((await canvasShape()).digest).toBe(puzzle.digest);
  });

  it('exports the PDF: two pages that render, with the fonts embedded as subsets', async () => {
    const [pdf] = await download(() => page.click('.export .button:text-is("Exportar PDF…")'));
    expect(pdf!.suggestedFilename()).toBe('astronaut-puzle.pdf');
    const path = join(workDir, 'astronaut-puzle.pdf');
    await pdf!.saveAs(path);
    const info = execFileSync('pdfinfo', [path], { encoding: 'utf8' });
    expect(info).toMatch(/^Pages:\s+2$/m);
    expect(info).toMatch(/^Page size:\s+595\.27\d* x 841\.89\d* pts \(A4\)$/m);
    expect(info).toMatch(/^Producer:\s+Mosavel$/m);
    const fonts = execFileSync('pdffonts', [path], { encoding: 'utf8' });
    expect(fonts).toMatch(/^[A-Z]{6}\+AtkinsonHyperlegible-Bold\s+CID TrueType\s+Identity-H\s+yes yes yes /m);
    execFileSync('pdftoppm', ['-r', '20', '-png', path, join(workDir, 'rendered')]);
    const rendered = readdirSync(workDir).filter((name) => name.startsWith('rendered'));
    expect(rendered).toHaveLength(2);
    expect(await page.isHidden('.status__error')).toBe(true);
  });

  it('exports both PNGs at 300 dpi, puzzle first', async () => {
    const pngs = await download(() => page.click('.export .button:text-is("Exportar PNG…")'), 2);
    expect(pngs.map((item) => item.suggestedFilename())).toEqual(['astronaut-puzle.png', 'astronaut-solucion.png']);
    const facts = await Promise.all(
      pngs.map(async (item) => {
        const path = join(workDir, item.suggestedFilename());
        await item.saveAs(path);
        return pngFacts(readFileSync(path));
      }),
    );
    for (const fact of facts) expect(fact).toEqual({ width: 2480, height: 3508, physChunks: 1, pxPerMetre: [11811, 11811, 1] });
  });

  it('Ctrl+S exports the PDF and Ctrl+O opens the picker, wherever the focus is', async () => {
    await page.focus('#colors-input');
    const [pdf] = await download(() => page.keyboard.press('Control+s'));
    expect(pdf!.suggestedFilename()).toBe('astronaut-puzle.pdf');
    await page.keyboard.press('Control+o');
    await expect.poll(() => choosers.length).toBe(2);
    expect(choosers[1]!.isMultiple()).toBe(false);
  });

  it('reruns once after a change of colours and detail, and again after a change of paper', async () => {
    const before = workerUrls.length;
    await page.fill('#colors-input', '8');
    // Tab commits the field and moves to the detail slider, which the arrow moves to 3.
    await page.keyboard.press('Tab');
    await page.keyboard.press('ArrowLeft');
    expect(await state()).toBe('working');
    await waitForState('ready');
    expect(workerUrls.length - before).toBe(1);
    expect(await text('.status__result')).toMatch(/ de 8 colores$/);
    expect(await page.inputValue('#detail-input')).toBe('3');

    await page.click('.toggle__button:text-is("Carta")');
    await waitForState('ready');
    expect(workerUrls.length - before).toBe(2);
    const shape = await canvasShape();
    expect(shape.width / shape.height).toBeCloseTo(215.9 / 279.4, 2);
  });

  it('keeps the preferences across a reload', async () => {
    await page.reload();
    await waitForState('empty');
    expect(await page.inputValue('#colors-input')).toBe('8');
    expect(await page.inputValue('#detail-input')).toBe('3');
    expect(await page.getAttribute('.toggle__button:text-is("Carta")', 'aria-pressed')).toBe('true');
    expect(await page.getAttribute('.toggle__button:text-is("A4")', 'aria-pressed')).toBe('false');
  });

  it('opens a dropped photograph, with the drop frame only while files are dragged', async () => {
    const bytes = [...readFileSync(files.dropped)];
    const transfer = await page.evaluateHandle((data) => {
      const items = new DataTransfer();
      items.items.add(new File([new Uint8Array(data)], 'chelsea.jpg', { type: 'image/jpeg' }));
      return items;
    }, bytes);
    const textTransfer = await page.evaluateHandle(() => {
      const items = new DataTransfer();
      items.setData('text/plain', 'un texto');
      return items;
    });
    await page.dispatchEvent('.preview', 'dragenter', { dataTransfer: textTransfer });
    expect(await page.getAttribute('.app', 'class')).toBe('app');
    await page.dispatchEvent('.preview', 'dragenter', { dataTransfer: transfer });
    expect(await page.getAttribute('.app', 'class')).toBe('app app--dragging');
    await screenshot('dragging');
    await page.dispatchEvent('.preview', 'dragover', { dataTransfer: transfer });
    await page.dispatchEvent('.preview', 'drop', { dataTransfer: transfer });
    expect(await page.getAttribute('.app', 'class')).toBe('app');
    await waitForState('ready');
    expect(await text('.controls__file')).toBe('chelsea.jpg');
    expect(await text('.status__result')).toMatch(/ de 8 colores$/);
    const layout = computePageLayout({ paper: 'letter', imageWidth: 451, imageHeight: 300, maxColors: 8 });
    const shape = await canvasShape();
    expect(shape.width / shape.height).toBeCloseTo(layout.pageWidthMm / layout.pageHeightMm, 2);
    await screenshot('ready-dropped-letter');
  });

  it('refuses a GIF with the Spanish text, keeping the puzzle on screen and exportable', async () => {
    const shown = await canvasShape();
    await page.setInputFiles('input[type=file]', files.gif);
    await waitForState('error');
    expect(await text('.status__error')).toBe('No se pudo abrir la imagen. Formatos admitidos: JPG, PNG y WebP.');
    expect((await canvasShape()).digest).toBe(shown.digest);
    expect(await text('.controls__file')).toBe('chelsea.jpg');
    expect(await page.isDisabled('.export .button:text-is("Exportar PDF…")')).toBe(false);
    await screenshot('error-gif');
  });

  it('wrote only the expected diagnostics to the console', () => {
    // The refused GIF is the one warning; nothing else, and no policy violation.
    expect(consoleLines.filter((line) => !line.startsWith('warning: The image could not be opened.'))).toEqual([]);
    expect(consoleLines.filter((line) => line.startsWith('warning:'))).toHaveLength(1);
  });
});
