// The window's view in headless Chromium under the page's stylesheet and security policy: its
// element tree, the handlers it calls, what each state shows, the progress bar at each stage,
// the preview fitted to its room at two window sizes and two device-pixel ratios, and the
// window as a user sees it (screenshots in build/e2e-app/view-shots). Then the built page itself.
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { JSHandle, Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type Browser, launchChromium } from '../../e2e/chromium';
import { harnessBuild } from '../../e2e/harness-build';
import { contentSecurityPolicy, serveStatic, type StaticServer } from '../../e2e/static-server';
import type { PipelineStage } from '../../shared/pipeline-messages';
import { resultSummary, uiText } from '../ui-text';
import type { ViewHarness } from './view/harness';

const shotDir = fileURLToPath(new URL('../../../build/e2e-app/view-shots', import.meta.url));
const builtPageDir = fileURLToPath(new URL('../../../build/page', import.meta.url));
const controlsWidthPx = 290;
const marginPx = 48;

const viewHarness = harnessBuild('app/e2e/view');

let server: StaticServer;
const browsers: Browser[] = [];

interface OpenView {
  readonly page: Page;
  readonly harness: JSHandle<ViewHarness>;
  readonly errors: string[];
}

async function openView(browser: Browser, size = { width: 1100, height: 760 }): Promise<OpenView> {
  const page = await browser.context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await page.setViewportSize(size);
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => document.body.dataset['state'] !== undefined);
  expect(await page.evaluate(() => document.body.dataset['state'])).toBe('ready');
  const harness = await page.evaluateHandle(() => (window as unknown as { viewHarness: ViewHarness }).viewHarness);
  return { page, harness, errors };
}

async function launch(deviceScaleFactor: number): Promise<Browser> {
  const browser = await launchChromium({ deviceScaleFactor });
  browsers.push(browser);
  return browser;
}

beforeAll(async () => {
  await build(viewHarness.config);
  server = await serveStatic(viewHarness.outDir);
  mkdirSync(shotDir, { recursive: true });
});

afterAll(async () => {
  for (const browser of browsers) await browser.close();
  await server?.close();
});

// The tree as tag, class, the other attributes in name order, and the element's own text.
function treeLines(root: Element): string[] {
  const lines: string[] = [];
  const walk = (element: Element, depth: number) => {
    const attributes = [...element.attributes]
      .filter(({ name }) => name !== 'class')
      .sort((a, b) => (a.name < b.name ? -1 : 1))
      .map(({ name, value }) => ` ${name}="${value}"`);
    const className = element.hasAttribute('class') ? ` class="${element.getAttribute('class')}"` : '';
    const text = [...element.childNodes].map((node) => (node.nodeType === Node.TEXT_NODE ? node.textContent : '')).join('');
    lines.push(`${'  '.repeat(depth)}${element.tagName.toLowerCase()}${className}${attributes.join('')}${text ? ` "${text}"` : ''}`);
    for (const child of element.children) walk(child, depth + 1);
  };
  walk(root, 0);
  return lines;
}

const initialTree = [
  'div id="app"',
  '  div class="app" data-state="empty"',
  '    aside class="controls"',
  '      h1 class="controls__title" "Mosavel"',
  '      button class="button button--primary" type="button" "Abrir imagen…"',
  '      p class="controls__file" hidden=""',
  '      div class="field"',
  '        label class="field__label" for="colors-input" "Número máximo de colores"',
  '        input class="field__number" id="colors-input" inputmode="numeric" max="30" min="2" step="1" type="number"',
  '      div class="field"',
  '        label class="field__label" for="detail-input" "Detalle"',
  '        input class="field__range" id="detail-input" max="5" min="1" step="1" type="range"',
  '        div class="field__ends"',
  '          span class="field__end" "Zonas grandes"',
  '          span class="field__end" "Mucho detalle"',
  '      div class="field"',
  '        span class="field__label" id="paper-label" "Papel"',
  '        div class="toggle" aria-labelledby="paper-label" role="group"',
  '          button class="toggle__button" type="button" "A4"',
  '          button class="toggle__button" type="button" "Carta"',
  '      div class="field"',
  '        span class="field__label" id="view-label" "Vista"',
  '        div class="toggle" aria-labelledby="view-label" role="group"',
  '          button class="toggle__button" aria-pressed="true" type="button" "Puzle"',
  '          button class="toggle__button" aria-pressed="false" type="button" "Solución"',
  '          button class="toggle__button" aria-pressed="false" type="button" "Original"',
  '      div class="export"',
  '        button class="button" disabled="" type="button" "Exportar PDF…"',
  '        button class="button" disabled="" type="button" "Exportar PNG…"',
  '      div class="status"',
  '        div class="progress" hidden=""',
  '          p class="progress__stage"',
  '          div class="progress__bar" aria-valuemax="100" aria-valuemin="0" role="progressbar"',
  '            div class="progress__fill"',
  '        p class="status__result" aria-live="polite" hidden=""',
  '        p class="status__error" hidden="" role="alert"',
  '    main class="preview"',
  '      div class="empty-state"',
  '        p class="empty-state__message" "Abre una imagen o arrástrala aquí"',
  '        button class="button" type="button" "Abrir imagen…"',
  '      canvas class="preview__canvas" aria-label="Vista previa" hidden="" role="img"',
];

describe('the view in Chromium', () => {
  let view: OpenView;

  beforeAll(async () => {
    view = await openView(await launch(1));
  });

  it('replaces the container\'s children with the element tree, in its first state', async () => {
    const tree = await view.page.evaluate(`(${treeLines.toString()})(document.getElementById('app'))`);
    expect(tree).toEqual(initialTree);
    expect(await view.harness.evaluate((h) => [h.view.mode, h.view.stale, h.view.pages, h.view.original])).toEqual(['puzzle', false, null, null]);
  });

  it('hands every user action to its handler, and changes nothing itself', async () => {
    const { page, harness } = view;
    await harness.evaluate((h) => h.view.setExportEnabled(true));
    for (const name of ['Abrir imagen…', 'Carta', 'A4', 'Solución', 'Original', 'Puzle', 'Exportar PDF…', 'Exportar PNG…']) {
      for (const button of await page.getByRole('button', { name, exact: true }).all()) await button.click();
    }
    const colors = page.locator('#colors-input');
    await colors.fill('12');
    await colors.press('Tab');
    await colors.fill('');
    await colors.press('-');
    await page.locator('#detail-input').focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Home');
    expect(await harness.evaluate((h) => h.calls)).toEqual([
      ['onOpen'],
      ['onOpen'],
      ['onPaperChange', 'letter'],
      ['onPaperChange', 'a4'],
      ['onViewChange', 'solution'],
      ['onViewChange', 'original'],
      ['onViewChange', 'puzzle'],
      ['onExportPdf'],
      ['onExportPng'],
      ['onColorsInput', 12],
      ['onColorsCommit', 12],
      ['onColorsInput', Number.NaN],
      ['onColorsInput', Number.NaN],
      ['onColorsCommit', Number.NaN],
      ['onDetailInput', 4],
      ['onDetailInput', 1],
    ]);
    // The controller, not the view, decides what a click changes.
    const pressed = await page.locator('.toggle__button').evaluateAll((buttons) => buttons.map((button) => button.getAttribute('aria-pressed')));
    expect(pressed).toEqual([null, null, 'true', 'false', 'false']);
    await harness.evaluate((h) => h.view.setExportEnabled(false));
    expect(await page.locator('.export .button:disabled').count()).toBe(2);
  });

  it('sets the fields and marks the chosen paper only when told', async () => {
    const { page, harness } = view;
    await harness.evaluate((h) => {
      h.view.setColors(17);
      h.view.setDetail(2);
      h.view.setPaper('letter');
    });
    expect(await page.locator('#colors-input').inputValue()).toBe('17');
    expect(await page.locator('#detail-input').inputValue()).toBe('2');
    const paper = await page.locator('[aria-labelledby="paper-label"] button').evaluateAll((buttons) => buttons.map((button) => button.getAttribute('aria-pressed')));
    expect(paper).toEqual(['false', 'true']);
  });

  it.each<[PipelineStage, number]>([
    ['smooth', 0],
    ['palette', 25],
    ['zones', 30],
    ['simplify', 32],
    ['labels', 65],
    ['contours', 97],
  ])('shows the stage %s at %i percent of the bar', async (stage, percent) => {
    const { page, harness } = view;
    await harness.evaluate((h, stage) => h.view.showProgress(stage), stage);
    const bar = page.getByRole('progressbar');
    expect(await harness.evaluate((h) => h.lines().progress)).toBe(uiText.stages[stage]);
    expect(await bar.getAttribute('aria-valuenow')).toBe(String(percent));
    expect(await bar.getAttribute('aria-valuetext')).toBe(uiText.stages[stage]);
    expect(await page.locator('.progress__fill').evaluate((fill: HTMLElement) => fill.style.width)).toBe(`${percent}%`);
    // The width applies under the policy, once its transition has run.
    const drawnShare = () => page.locator('.progress__fill').evaluate((fill) => fill.getBoundingClientRect().width / fill.parentElement!.getBoundingClientRect().width);
    await expect.poll(drawnShare).toBeCloseTo(percent / 100, 2);
  });

  it('hides the progress block when given none, and each line exactly when given none', async () => {
    const { harness } = view;
    await harness.evaluate((h) => {
      h.view.showProgress(null);
      h.view.setFileName('');
      h.view.showResult('');
      h.view.showError('');
    });
    expect(await harness.evaluate((h) => h.lines())).toMatchObject({ progress: null, fileName: '', result: '', error: '' });
    await harness.evaluate((h) => {
      h.view.setFileName(null);
      h.view.showResult(null);
      h.view.showError(null);
    });
    expect(await harness.evaluate((h) => h.lines())).toMatchObject({ fileName: null, result: null, error: null });
  });

  it.each([
    [1, 2, 2, '1 zona · 2 de 2 colores'],
    [143, 11, 12, '143 zonas · 11 de 12 colores'],
  ])('shows %i zones with %i of %i colours whole, as "%s"', async (zones, used, maxColors, text) => {
    const { page, harness } = view;
    await harness.evaluate((h, text) => h.view.showResult(text), resultSummary(zones, used, maxColors));
    expect(await page.locator('.status__result').innerText()).toBe(text);
    expect(await harness.evaluate((h) => h.layoutProblems())).toEqual([]);
    await harness.evaluate((h) => h.view.showResult(null));
  });

  it('redraws on a change of view, never on a change of paper or of the stale flag', async () => {
    const { harness } = view;
    await harness.evaluate((h) => h.view.setContent(h.halvesPages(210, 297), h.halvesCanvas(400, 300)));
    // A red mark in the corner survives everything but a redraw.
    const survives = (change: 'paper' | 'stale' | 'fresh' | 'same view' | 'redraw') =>
      harness.evaluate((h, change) => {
        h.markCanvas();
        if (change === 'paper') h.view.setPaper('a4');
        else if (change === 'stale' || change === 'fresh') h.view.setStale(change === 'stale');
        else if (change === 'same view') h.view.setViewMode(h.view.mode);
        else h.view.redraw();
        return h.pixel(1, 1).join(',') === '255,0,0,255';
      }, change);
    expect(await survives('paper')).toBe(true);
    expect(await survives('stale')).toBe(true);
    expect(await survives('fresh')).toBe(true);
    expect(await survives('same view')).toBe(false);
    expect(await survives('redraw')).toBe(false);
  });

  it('dims a stale page but never the source image', async () => {
    const { page, harness } = view;
    const canvas = page.locator('.preview__canvas');
    const state = () => harness.evaluate((h) => ({ stale: h.view.canvas.classList.contains('preview__canvas--stale'), mode: h.view.mode }));
    const opacity = () => canvas.evaluate((element) => getComputedStyle(element).opacity);
    await harness.evaluate((h) => {
      h.view.setContent(h.halvesPages(210, 297), h.halvesCanvas(400, 300));
      h.view.setStale(true);
    });
    expect(await state()).toEqual({ stale: true, mode: 'puzzle' });
    await expect.poll(opacity).toBe('0.45');
    await harness.evaluate((h) => h.view.setViewMode('original'));
    expect(await state()).toEqual({ stale: false, mode: 'original' });
    await expect.poll(opacity).toBe('1');
    await harness.evaluate((h) => h.view.setStale(true));
    expect(await state()).toEqual({ stale: false, mode: 'original' });
    await harness.evaluate((h) => h.view.setViewMode('solution'));
    expect(await state()).toEqual({ stale: true, mode: 'solution' });
    await harness.evaluate((h) => h.view.setStale(false));
    expect(await state()).toEqual({ stale: false, mode: 'solution' });
  });

  it('hides the empty-state box exactly while a source image is given', async () => {
    const { harness } = view;
    const shown = (pages: boolean, source: boolean) =>
      harness.evaluate(
        (h, [pages, source]) => {
          h.view.setViewMode('puzzle');
          h.view.setContent(pages ? h.halvesPages(210, 297) : null, source ? h.halvesCanvas(400, 300) : null);
          const { emptyState, canvas } = h.lines();
          return { emptyState, canvas };
        },
        [pages, source] as const,
      );
    expect(await shown(false, false)).toEqual({ emptyState: true, canvas: false });
    expect(await shown(false, true)).toEqual({ emptyState: false, canvas: false });
    expect(await shown(true, true)).toEqual({ emptyState: false, canvas: true });
    expect(await shown(true, false)).toEqual({ emptyState: true, canvas: true });
  });

  it('hides the canvas when its room is 48 pixels or less in either direction, and shows at least 1 by 1 pixel beyond', async () => {
    const { page, harness } = view;
    await harness.evaluate((h) => {
      h.view.setContent(null, h.halvesCanvas(4096, 1));
      h.view.setViewMode('original');
    });
    const at = async (width: number, height: number) => {
      await page.setViewportSize({ width: controlsWidthPx + width, height });
      return harness.evaluate((h) => ({ canvas: h.lines().canvas, shown: h.canvasSize().shown, preview: h.canvasSize().preview }));
    };
    await expect.poll(() => at(marginPx, 400)).toMatchObject({ canvas: false, preview: [marginPx, 400] });
    await expect.poll(() => at(marginPx + 1, 400)).toEqual({ canvas: true, shown: [1, 1], preview: [marginPx + 1, 400] });
    await expect.poll(() => at(600, marginPx)).toMatchObject({ canvas: false, preview: [600, marginPx] });
    await expect.poll(() => at(600, marginPx + 1)).toEqual({ canvas: true, shown: [552, 1], preview: [600, marginPx + 1] });
    await page.setViewportSize({ width: 1100, height: 760 });
  });

  it('counts a device-pixel ratio of 0 as 1 and rounds the backing size halves up', async () => {
    const { harness } = view;
    const backing = (ratio: number) =>
      harness.evaluate((h, ratio) => {
        h.setPixelRatio(ratio);
        h.view.setContent(h.halvesPages(210, 297), null);
        h.view.setViewMode('puzzle');
        return { shown: h.canvasSize().styleSize, backing: h.canvasSize().backing };
      }, ratio);
    // A4 portrait in a 762 × 712 room: 712 / 297 pixels a millimetre, 503.43… × 712 floored;
    // 503 × 1.5 is 754.5.
    const shown = ['503px', '712px'];
    expect(await backing(0)).toEqual({ shown, backing: [503, 712] });
    expect(await backing(1.5)).toEqual({ shown, backing: [755, 1068] });
    expect(await backing(1.25)).toEqual({ shown, backing: [629, 890] });
    await harness.evaluate((h) => h.setPixelRatio(1));
  });

  it('reports no policy violation and no page error', async () => {
    expect(await view.harness.evaluate((h) => h.violations)).toEqual([]);
    expect(view.errors).toEqual([]);
  });
});

// Where the content lands: the canvas fills its room on one side, keeps the content's
// proportions, sits in the middle of the preview, and its backing store holds the content at
// the display's pixel ratio (the black half ends in the middle of the backing store).
describe.each([1, 2])('the preview at a device-pixel ratio of %i', (ratio) => {
  let view: OpenView;

  beforeAll(async () => {
    view = await openView(await launch(ratio));
  });

  afterAll(async () => {
    expect(await view.harness.evaluate((h) => h.violations)).toEqual([]);
    expect(view.errors).toEqual([]);
  });

  type Content = 'A4 puzzle' | 'Letter landscape solution' | 'wide source' | 'tall source';
  const contents: Record<Content, { mode: 'puzzle' | 'solution' | 'original'; size: [number, number]; split: 'across' | 'down' }> = {
    'A4 puzzle': { mode: 'puzzle', size: [210, 297], split: 'across' },
    'Letter landscape solution': { mode: 'solution', size: [279.4, 215.9], split: 'down' },
    'wide source': { mode: 'original', size: [4000, 200], split: 'across' },
    'tall source': { mode: 'original', size: [300, 2000], split: 'across' },
  };

  it.each<[number, number, Content]>([
    [1100, 760, 'A4 puzzle'],
    [900, 640, 'A4 puzzle'],
    [1100, 760, 'Letter landscape solution'],
    [900, 640, 'Letter landscape solution'],
    [1100, 760, 'wide source'],
    [900, 640, 'wide source'],
    [1100, 760, 'tall source'],
    [900, 640, 'tall source'],
  ])('fits a %i × %i window with the %s', async (windowWidth, windowHeight, name) => {
    const { page, harness } = view;
    const { mode, size, split } = contents[name];
    await page.setViewportSize({ width: windowWidth, height: windowHeight });
    await harness.evaluate(
      (h, { mode, size }) => {
        const pages = mode === 'original' ? null : h.halvesPages(size[0], size[1]);
        h.view.setContent(pages, mode === 'original' ? h.halvesCanvas(size[0], size[1]) : h.halvesCanvas(400, 300));
        h.view.setViewMode(mode);
      },
      { mode, size },
    );
    const [roomWidth, roomHeight] = [windowWidth - controlsWidthPx - marginPx, windowHeight - marginPx];
    const scale = Math.min(roomWidth / size[0], roomHeight / size[1]);
    const shown = [Math.floor(size[0] * scale), Math.floor(size[1] * scale)];
    // The size observer refits the canvas after the window changes.
    await expect.poll(() => harness.evaluate((h) => h.canvasSize().shown)).toEqual(shown);
    const fit = await harness.evaluate((h) => h.canvasSize());
    expect(fit.preview).toEqual([windowWidth - controlsWidthPx, windowHeight]);
    expect(fit.styleSize).toEqual(shown.map((side) => `${side}px`));
    expect(Math.min(roomWidth - shown[0]!, roomHeight - shown[1]!)).toBeLessThanOrEqual(1);
    expect(fit.offset[0]).toBeCloseTo((fit.preview[0] - shown[0]!) / 2, 0);
    expect(fit.offset[1]).toBeCloseTo((fit.preview[1] - shown[1]!) / 2, 0);
    expect(fit.backing).toEqual(shown.map((side) => Math.round(side * ratio)));
    const [width, height] = fit.backing;
    const probes =
      split === 'across'
        ? [
            [Math.floor(width / 2) - 2, Math.floor(height / 2)],
            [Math.ceil(width / 2) + 1, Math.floor(height / 2)],
          ]
        : [
            [Math.floor(width / 2), Math.floor(height / 2) - 2],
            [Math.floor(width / 2), Math.ceil(height / 2) + 1],
          ];
    const pixels = await harness.evaluate((h, probes) => probes.map(([x, y]) => h.pixel(x!, y!).join(',')), probes);
    expect(pixels).toEqual(['0,0,0,255', '255,255,255,255']);
  });
});

// The four states as the controller brings them about, on the real pages of a photograph: what
// each shows, nothing cut off or overlapping, and a screenshot of each to look at.
// The last size is a browser window lower than the desktop window's minimum.
describe.each([
  [1100, 760],
  [900, 640],
  [900, 480],
])('the window at %i × %i in each state', (width, height) => {
  let view: OpenView;
  let summary: string;
  const shoot = (state: string) => view.page.screenshot({ path: `${shotDir}/${state}-${width}x${height}.png` });

  beforeAll(async () => {
    view = await openView(await launch(1), { width, height });
    summary = await view.harness.evaluate(async (h) => {
      const photo = await h.photo();
      const run = await h.photoRun(photo, 12, 3);
      (h as unknown as Record<string, unknown>)['run'] = { photo: photo.canvas, ...run };
      return `${run.zones} ${run.colorsUsed} ${run.maxColors}`;
    });
    const [zones, used, maxColors] = summary.split(' ').map(Number);
    summary = resultSummary(zones!, used!, maxColors!);
  });

  afterAll(async () => {
    expect(await view.harness.evaluate((h) => h.violations)).toEqual([]);
    expect(view.errors).toEqual([]);
  });

  // Runs the controller's calls for a state, with the photograph and its pages at hand.
  type Step = [operation: string, ...args: unknown[]];
  const apply = (steps: readonly Step[]) =>
    view.harness.evaluate((h, steps) => {
      const run = (h as unknown as Record<string, { photo: HTMLCanvasElement; pages: unknown }>)['run']!;
      const stand = (value: unknown) => (value === '<photo>' ? run.photo : value === '<pages>' ? run.pages : value);
      const target = h.view as unknown as Record<string, (...args: unknown[]) => void>;
      for (const [operation, ...args] of steps) target[operation]!.apply(h.view, args.map(stand));
      return { lines: h.lines(), problems: h.layoutProblems(), state: h.view.root.dataset['state'] };
    }, steps);

  it('shows only the empty-state box before an image', async () => {
    const seen = await apply([
      ['setColors', 12],
      ['setDetail', 3],
      ['setPaper', 'a4'],
    ]);
    expect(seen).toEqual({
      lines: { fileName: null, progress: null, result: null, error: null, emptyState: true, canvas: false },
      problems: [],
      state: 'empty',
    });
    await shoot('empty');
  });

  it('shows the file and the stage while the first run works, and the source image in view "original"', async () => {
    const seen = await apply([
      ['setState', 'working'],
      ['setFileName', 'café con leche.jpg'],
      ['setContent', null, '<photo>'],
      ['showProgress', 'simplify'],
    ]);
    expect(seen).toEqual({
      lines: { fileName: 'café con leche.jpg', progress: 'Simplificando zonas…', result: null, error: null, emptyState: false, canvas: false },
      problems: [],
      state: 'working',
    });
    await shoot('working');
    expect((await apply([['setViewMode', 'original']])).lines.canvas).toBe(true);
    await shoot('working-original');
    await apply([['setViewMode', 'puzzle']]);
  });

  it('shows the puzzle, the summary and the export buttons when ready', async () => {
    const seen = await apply([
      ['setContent', '<pages>', '<photo>'],
      ['showProgress', null],
      ['showResult', summary],
      ['setExportEnabled', true],
      ['setState', 'ready'],
    ]);
    expect(seen).toEqual({
      lines: { fileName: 'café con leche.jpg', progress: null, result: summary, error: null, emptyState: false, canvas: true },
      problems: [],
      state: 'ready',
    });
    expect(await view.page.locator('.export .button:enabled').count()).toBe(2);
    await shoot('ready');
    await apply([['setViewMode', 'solution']]);
    await shoot('ready-solution');
  });

  it('dims the shown page while a new run works', async () => {
    const seen = await apply([
      ['setState', 'working'],
      ['setStale', true],
      ['showResult', null],
      ['showProgress', 'labels'],
    ]);
    expect(seen.lines).toEqual({ fileName: 'café con leche.jpg', progress: 'Colocando números…', result: null, error: null, emptyState: false, canvas: true });
    expect(seen.problems).toEqual([]);
    await expect.poll(() => view.page.locator('.preview__canvas').evaluate((canvas) => getComputedStyle(canvas).opacity)).toBe('0.45');
    await shoot('working-stale');
  });

  // An image that fails to open while a run works: the column then holds every line at once.
  it('keeps every line whole when an open error shows during a run', async () => {
    const seen = await apply([
      ['setState', 'working'],
      ['setStale', false],
      ['setContent', null, '<photo>'],
      ['showResult', null],
      ['showProgress', 'simplify'],
      ['showError', uiText.errors.unreadable],
    ]);
    expect(seen).toEqual({
      lines: { fileName: 'café con leche.jpg', progress: 'Simplificando zonas…', result: null, error: uiText.errors.unreadable, emptyState: false, canvas: false },
      problems: [],
      state: 'working',
    });
    await shoot('working-error');
  });

  it.each([
    ['pipeline', uiText.errors.pipeline],
    ['unreadable', uiText.errors.unreadable],
  ])('shows the %s error whole', async (kind, text) => {
    const seen = await apply([
      ['setState', 'error'],
      ['setStale', false],
      ['setContent', null, '<photo>'],
      ['setViewMode', 'puzzle'],
      ['showProgress', null],
      ['showError', text],
      ['setExportEnabled', false],
    ]);
    expect(seen).toEqual({
      lines: { fileName: 'café con leche.jpg', progress: null, result: null, error: text, emptyState: false, canvas: false },
      problems: [],
      state: 'error',
    });
    await shoot(`error-${kind}`);
  });
});

// The page shell as built (`make page`), served as the host serves it: under its policy it
// loads its one script and its stylesheet, and the stylesheet takes the whole window.
describe('the built page', () => {
  it('opens under the policy with its stylesheet applied and nothing refused', async () => {
    const pageServer = await serveStatic(builtPageDir);
    try {
      const page = await (await launch(1)).context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (error) => errors.push(error.message));
      page.on('console', (message) => {
        if (message.type() === 'error') errors.push(message.text());
      });
      await page.addInitScript(() => {
        const seen: string[] = [];
        (window as unknown as { violations: string[] }).violations = seen;
        document.addEventListener('securitypolicyviolation', (event) => seen.push(event.violatedDirective));
      });
      await page.setViewportSize({ width: 1100, height: 760 });
      const response = await page.goto(`${pageServer.origin}/index.html`, { waitUntil: 'load' });
      expect(response!.headers()['content-security-policy']).toBe(contentSecurityPolicy);
      const shell = await page.evaluate(() => {
        const root = document.documentElement;
        const app = document.getElementById('app')!;
        const style = getComputedStyle(root);
        return {
          lang: root.lang,
          title: document.title,
          charset: document.characterSet,
          scripts: [...document.scripts].map((script) => `${script.type} ${new URL(script.src).pathname}`),
          stylesheets: [...document.styleSheets].map((sheet) => new URL(sheet.href!).pathname),
          body: [...document.body.children].map((element) => `${element.tagName.toLowerCase()}#${element.id}:${element.childElementCount}`),
          colors: [style.colorScheme, style.color, style.backgroundColor, style.fontSize],
          appSize: [app.offsetWidth, app.offsetHeight],
          violations: (window as unknown as { violations: string[] }).violations,
        };
      });
      expect(shell).toMatchObject({
        lang: 'es',
        title: 'Mosavel',
        charset: 'UTF-8',
        // The application's root in the app element, and the browser form's hidden file input.
        body: ['div#app:1', 'input#:0'],
        colors: ['light', 'rgb(43, 43, 43)', 'rgb(244, 243, 240)', '15px'],
        appSize: [1100, 760],
        violations: [],
      });
      expect(shell.scripts).toHaveLength(1);
      expect(shell.scripts[0]).toMatch(/^module \/assets\/index-[\w-]{8}\.js$/);
      expect(shell.stylesheets).toHaveLength(1);
      expect(shell.stylesheets[0]).toMatch(/^\/assets\/index-[\w-]{8}\.css$/);
      expect(errors).toEqual([]);
    } finally {
      await pageServer.close();
    }
  });
});
