// The controller's rules against fakes of its neighbours: a view that records what it is told,
// a runner whose runs the test finishes by hand (also late, after they were superseded), a
// platform, font loading that the test holds back, composition and export steps that it can
// fail, a window of plain events, a storage over a map, and fake timers for the debounce.
// Intake's opener and the page layout are the real ones.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PageLayout } from '../pages/layout';
import { computePageLayout } from '../pages/layout';
import type { PuzzlePages } from '../pages/page-model';
import type { PipelineStage, ResultMessage } from '../shared/pipeline-messages';
import type { Puzzle } from '../shared/puzzle';
import type { SourceImage } from './intake';
import { ImageError } from './intake';
import type { ImageFile, PlatformHandlers } from './platform';
import { makeImageFile, pngFileType } from './platform';
import type { PipelineHandlers, PipelineRequest } from './runner';

type Call = [string, ...unknown[]];

const fakes = vi.hoisted(() => {
  function deferred<T>() {
    let resolve!: (value: T) => void;
    let reject!: (error: unknown) => void;
    const promise = new Promise<T>((yes, no) => {
      resolve = yes;
      reject = no;
    });
    return { promise, resolve, reject };
  }

  class FakeView {
    readonly calls: Call[] = [];
    readonly classes = new Set<string>();
    readonly root = {
      dataset: {} as Record<string, string>,
      classList: {
        add: (name: string) => this.classes.add(name),
        remove: (name: string) => this.classes.delete(name),
        toggle: (name: string, on: boolean) => (on ? this.classes.add(name) : this.classes.delete(name)),
      },
    };
    state = '';
    error: string | null = null;
    result: string | null = null;
    progress: string | null = null;
    fileName: string | null = null;
    stale = false;
    exportEnabled = true;
    pages: unknown = null;
    original: unknown = null;
    colors = Number.NaN;
    detail = Number.NaN;
    paper = '';
    mode = '';

    constructor(
      readonly container: unknown,
      readonly handlers: Record<string, (value?: unknown) => void>,
    ) {
      state.views.push(this);
      this.setState('empty');
      this.setViewMode('puzzle');
      this.setExportEnabled(false);
    }

    private record(name: string, ...args: unknown[]): void {
      this.calls.push([name, ...args]);
    }
    setState(value: string) {
      this.record('setState', value);
      this.state = value;
    }
    setColors(value: number) {
      this.record('setColors', value);
      this.colors = value;
    }
    setDetail(value: number) {
      this.record('setDetail', value);
      this.detail = value;
    }
    setPaper(value: string) {
      this.record('setPaper', value);
      this.paper = value;
    }
    setViewMode(value: string) {
      this.record('setViewMode', value);
      this.mode = value;
    }
    setExportEnabled(value: boolean) {
      this.record('setExportEnabled', value);
      this.exportEnabled = value;
    }
    setFileName(value: string | null) {
      this.record('setFileName', value);
      this.fileName = value;
    }
    showProgress(value: string | null) {
      this.record('showProgress', value);
      this.progress = value;
    }
    showResult(value: string | null) {
      this.record('showResult', value);
      this.result = value;
    }
    showError(value: string | null) {
      this.record('showError', value);
      this.error = value;
    }
    setStale(value: boolean) {
      this.record('setStale', value);
      this.stale = value;
    }
    setContent(pages: unknown, original: unknown) {
      this.record('setContent', pages, original);
      // As the real view: drawing a page can fail, showing the bare source does not.
      if (state.drawFails && pages !== null) throw new Error('Invalid page item.');
      this.pages = pages;
      this.original = original;
    }
  }

  interface FakeRun {
    readonly request: unknown;
    readonly handlers: { onProgress(stage: string): void; onResult(result: unknown): void; onError(message: string): void };
  }

  class FakeRunner {
    busy = false;
    readonly runs: FakeRun[] = [];
    cancels = 0;
    constructor() {
      state.runners.push(this);
    }
    start(request: unknown, handlers: FakeRun['handlers']) {
      this.busy = true;
      this.runs.push({ request, handlers });
    }
    cancel() {
      this.cancels++;
      this.busy = false;
    }
  }

  const state = {
    views: [] as FakeView[],
    runners: [] as FakeRunner[],
    platformHandlers: [] as unknown[],
    openImage: null as unknown as () => Promise<void>,
    saveFile: null as unknown as (name: string, bytes: Uint8Array, type: unknown) => Promise<boolean>,
    fonts: deferred<void>(),
    fontLoads: 0,
    drawFails: false,
    composeFails: false,
    resampleFails: false,
    renderPng: null as unknown as (page: { readonly widthMm: number }) => Promise<Uint8Array>,
    exportPdf: null as unknown as (...args: unknown[]) => Promise<boolean>,
    loadFontBytes: null as unknown as () => Promise<unknown>,
  };
  return { state, deferred, FakeView, FakeRunner };
});

vi.mock('./view', () => ({ AppView: fakes.FakeView }));
vi.mock('./runner', () => ({ PipelineRunner: fakes.FakeRunner }));
vi.mock('./platform', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./platform')>()),
  createPlatform: (handlers: unknown) => {
    fakes.state.platformHandlers.push(handlers);
    return {
      openImage: () => fakes.state.openImage(),
      saveFile: (name: string, bytes: Uint8Array, type: unknown) => fakes.state.saveFile(name, bytes, type),
    };
  },
}));
vi.mock('../pages/fonts', () => ({
  loadPreviewFonts: () => {
    fakes.state.fontLoads++;
    return fakes.state.fonts.promise;
  },
}));
// A source's blob holds its natural size as "WxH", or the kind of intake failure.
vi.mock('./intake', async (importOriginal) => {
  const intake = await importOriginal<typeof import('./intake')>();
  return {
    ...intake,
    loadSourceImage: async (bytes: Blob): Promise<SourceImage> => {
      const text = await bytes.text();
      if (!/^[0-9]+x[0-9]+$/.test(text)) throw new intake.ImageError(text as 'unreadable');
      const [width, height] = text.split('x').map(Number) as [number, number];
      const canvas = { width: Math.min(width, 4096), height: Math.min(height, 4096), name: text } as unknown as HTMLCanvasElement;
      return { width, height, canvas, opaque: { width: canvas.width, height: canvas.height, data: new Uint8ClampedArray(4) } };
    },
  };
});
vi.mock('./resample', () => ({
  resampleToGrid: (_source: SourceImage, layout: PageLayout) => {
    if (fakes.state.resampleFails) throw new RangeError('The output size must be positive integers.');
    return { width: layout.gridWidth, height: layout.gridHeight, data: new Uint8ClampedArray(4) };
  },
}));
// Pages name the result they were made from, so a test can tell which run reached the screen.
vi.mock('../pages/compose', () => ({
  composePages: (layout: PageLayout, puzzle: { tag: string }) => {
    if (fakes.state.composeFails) throw new RangeError('The puzzle and its contours must match the page grid.');
    const page = (kind: string) => ({ widthMm: layout.pageWidthMm, heightMm: layout.pageHeightMm, items: [], tag: `${kind} ${puzzle.tag}` });
    return { puzzle: page('puzzle'), solution: page('solution') };
  },
}));
vi.mock('../pages/png', () => ({ renderPagePng: (page: { widthMm: number }) => fakes.state.renderPng(page) }));
vi.mock('../pages/font-bytes', () => ({ loadFontBytes: () => fakes.state.loadFontBytes() }));
vi.mock('../pages/pdf-export', () => ({ exportPdf: (...args: unknown[]) => fakes.state.exportPdf(...args) }));

const { state, deferred } = fakes;
const uiTextUnreadable = 'No se pudo abrir la imagen. Formatos admitidos: JPG, PNG y WebP.';
type FakeView = InstanceType<typeof fakes.FakeView>;
type FakeRunner = InstanceType<typeof fakes.FakeRunner>;

// Window events as plain events carrying the fields the controller reads.
function keyDown(key: string, modifiers: { ctrl?: boolean; meta?: boolean; alt?: boolean; shift?: boolean } = {}): Event {
  const event = Object.assign(new Event('keydown', { cancelable: true }), {
    key,
    ctrlKey: modifiers.ctrl ?? false,
    metaKey: modifiers.meta ?? false,
    altKey: modifiers.alt ?? false,
    shiftKey: modifiers.shift ?? false,
  });
  window.dispatchEvent(event);
  return event;
}

function drag(type: string, types: string[], files: File[] = []): Event & { dataTransfer: { dropEffect: string } } {
  const event = Object.assign(new Event(type, { cancelable: true }), { dataTransfer: { types, files, dropEffect: 'none' } });
  window.dispatchEvent(event);
  return event;
}

// Every pending promise chain (reads, decoding, font waits, exports) runs to its next wait.
const settle = () => new Promise<void>((resolve) => setImmediate(resolve));

let storage: Map<string, string>;
let warnings: unknown[][];
let errors: unknown[][];
let view: FakeView;
let runner: FakeRunner;
let platformHandlers: PlatformHandlers;

async function startController(stored: Record<string, string> = {}): Promise<void> {
  storage = new Map(Object.entries(stored));
  vi.stubGlobal('localStorage', {
    getItem: (key: string) => storage.get(key) ?? null,
    setItem: (key: string, text: string) => storage.set(key, text),
  });
  const { AppController } = await import('./controller');
  new AppController({ id: 'app' } as unknown as HTMLElement);
  view = state.views.at(-1)!;
  runner = state.runners.at(-1)!;
  platformHandlers = state.platformHandlers.at(-1) as PlatformHandlers;
}

// Opens a file by the platform's picked-file handler and lets intake finish.
async function open(content: string, name = 'foto.jpg'): Promise<void> {
  platformHandlers.onImage(makeImageFile(name, new Blob([content])));
  await settle();
}

function lastRun() {
  const run = runner.runs.at(-1)!;
  return { request: run.request as PipelineRequest, handlers: run.handlers as unknown as PipelineHandlers };
}

function resultOf(request: PipelineRequest, tag: string, fields: Partial<Puzzle> = {}): ResultMessage {
  const puzzle = {
    tag,
    width: request.grid.width,
    height: request.grid.height,
    pxPerMm: request.pxPerMm,
    detail: request.detail,
    maxColors: request.maxColors,
    zones: Array.from({ length: 143 }, (_, id) => ({ id, color: 0, area: 1, label: null })),
    colors: Array.from({ length: 11 }, (_, i) => ({ number: i + 1 })),
    ...fields,
  } as unknown as Puzzle;
  return { type: 'result', runId: 1, puzzle, contours: {} as ResultMessage['contours'], durationMs: 812.5 };
}

// The runner ends a run before it calls the handler.
function finishRun(tag = 'a', fields: Partial<Puzzle> = {}, run = lastRun()): void {
  runner.busy = false;
  run.handlers.onResult(resultOf(run.request, tag, fields));
}

function shownTag(): string | null {
  return (view.pages as { puzzle: { tag: string } } | null)?.puzzle.tag ?? null;
}

function callsSince(mark: number): Call[] {
  return view.calls.slice(mark);
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  vi.stubGlobal('window', new EventTarget());
  state.views.length = 0;
  state.runners.length = 0;
  state.platformHandlers.length = 0;
  state.fonts = deferred<void>();
  state.fonts.resolve();
  state.fontLoads = 0;
  state.drawFails = false;
  state.composeFails = false;
  state.resampleFails = false;
  state.openImage = async () => undefined;
  state.saveFile = async () => true;
  state.renderPng = async (page) => new Uint8Array([page.widthMm]);
  state.exportPdf = async () => true;
  state.loadFontBytes = async () => ({ regular: new Uint8Array(1), bold: new Uint8Array(2) });
  warnings = [];
  errors = [];
  vi.spyOn(console, 'warn').mockImplementation((...args: unknown[]) => void warnings.push(args));
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args));
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('start-up', () => {
  it('sets the controls from the stored preferences, starts the fonts and waits empty', async () => {
    await startController({ 'mosavel.colors': '007', 'mosavel.detail': '2', 'mosavel.paper': 'letter' });
    expect(view.container).toEqual({ id: 'app' });
    expect([view.colors, view.detail, view.paper, view.mode, view.state]).toEqual([7, 2, 'letter', 'puzzle', 'empty']);
    expect(view.exportEnabled).toBe(false);
    expect(state.fontLoads).toBe(1);
    expect(platformHandlers.imageFilterName).toBe('Imágenes');
  });

  it('falls back to the defaults for invalid stored values', async () => {
    await startController({ 'mosavel.colors': '31', 'mosavel.detail': '4.0', 'mosavel.paper': 'A4' });
    expect([view.colors, view.detail, view.paper]).toEqual([12, 4, 'a4']);
  });
});

describe('opening and generating', () => {
  it('runs the pipeline on the layout of the natural size, then shows the result', async () => {
    await startController({ 'mosavel.colors': '9', 'mosavel.detail': '3' });
    await open('6000x4000');
    expect(view.fileName).toBe('foto.jpg');
    expect(view.calls).toContainEqual(['setContent', null, expect.objectContaining({ name: '6000x4000' })]);
    const layout = computePageLayout({ paper: 'a4', imageWidth: 6000, imageHeight: 4000, maxColors: 9 });
    const { request, handlers } = lastRun();
    expect(request.grid.width).toBe(layout.gridWidth);
    expect(request.grid.height).toBe(layout.gridHeight);
    expect([request.maxColors, request.detail, request.pxPerMm]).toEqual([9, 3, layout.pxPerMm]);
    expect([view.progress, view.stale, view.state, view.exportEnabled, view.error, view.result]).toEqual(['smooth', true, 'working', false, null, null]);

    for (const stage of ['palette', 'zones', 'simplify', 'labels', 'contours'] as PipelineStage[]) {
      handlers.onProgress(stage);
      expect(view.progress).toBe(stage);
    }
    finishRun('a', { maxColors: 10 });
    await settle();
    expect(shownTag()).toBe('puzzle a');
    expect(view.original).toEqual(expect.objectContaining({ name: '6000x4000' }));
    expect([view.progress, view.stale, view.state, view.exportEnabled]).toEqual([null, false, 'ready', true]);
    expect(view.root.dataset['pipelineMs']).toBe('812.5');
    // The puzzle's own colour count, not the preference's.
    expect(view.result).toBe('143 zonas · 11 de 10 colores');
  });

  it('shows a one-zone result without a label as the result it is', async () => {
    await startController({ 'mosavel.colors': '2' });
    await open('3000x4000');
    finishRun('one', { zones: [{ id: 0, color: 0, area: 12, label: null }], colors: [{ number: 1 }] } as unknown as Partial<Puzzle>);
    await settle();
    expect([view.state, view.result, view.error]).toEqual(['ready', '1 zona · 1 de 2 colores', null]);
  });

  it('never shows a result superseded while the fonts were still loading', async () => {
    state.fonts = deferred<void>();
    await startController();
    await open('3000x4000');
    finishRun('old');
    await settle();
    view.handlers['onDetailInput']!(2);
    await vi.advanceTimersByTimeAsync(300);
    const newer = lastRun();
    state.fonts.resolve();
    await settle();
    expect(shownTag()).toBeNull();
    expect(view.state).toBe('working');
    finishRun('new', {}, newer);
    await settle();
    expect(shownTag()).toBe('puzzle new');
    expect(view.state).toBe('ready');
  });

  it('ignores progress and errors of a run that is no longer current', async () => {
    await startController();
    await open('3000x4000');
    const old = lastRun();
    await open('2000x1000', 'playa.png');
    old.handlers.onProgress('labels');
    old.handlers.onError('late');
    old.handlers.onResult(resultOf(old.request, 'old'));
    await settle();
    expect([view.progress, view.state, view.error, shownTag()]).toEqual(['smooth', 'working', null, null]);
    expect(errors).toEqual([]);
  });

  it.each([
    ['the run', () => ((runner.busy = false), lastRun().handlers.onError('The pipeline worker failed.'))],
    ['composing', () => ((state.composeFails = true), finishRun())],
    ['drawing the preview', () => ((state.drawFails = true), finishRun())],
    ['resampling', () => ((state.resampleFails = true), view.handlers['onDetailInput']!(2), vi.advanceTimersByTime(300))],
  ])('a failure of %s shows the pipeline error and keeps the source in view', async (_name, fail) => {
    await startController();
    await open('3000x4000');
    const mark = view.calls.length;
    fail();
    await settle();
    expect(errors).toEqual([['The puzzle could not be generated.', expect.any(Error)]]);
    expect(callsSince(mark)).toContainEqual(['setContent', null, expect.objectContaining({ name: '3000x4000' })]);
    expect([view.stale, view.progress, view.result, view.error, view.state, view.exportEnabled]).toEqual([
      false,
      null,
      null,
      'Se produjo un error al generar el puzle.',
      'error',
      false,
    ]);
  });

  it('passes the runner\'s English text to the console, and a failed layout starts no worker', async () => {
    await startController();
    await open('3000x4000');
    lastRun().handlers.onError('The pipeline worker failed.');
    expect((errors[0]![1] as Error).message).toBe('The pipeline worker failed.');
    state.resampleFails = true;
    await open('2000x1000');
    expect(runner.runs).toHaveLength(1);
    expect([view.state, view.original]).toEqual(['error', expect.objectContaining({ name: '2000x1000' })]);
  });

  it('keeps the first run alive when the second open fails, and a new image replaces the old', async () => {
    await startController();
    await open('3000x4000');
    finishRun('a');
    await settle();
    await open('2000x1000', 'playa.png');
    expect([view.fileName, shownTag(), view.exportEnabled, view.state]).toEqual(['playa.png', null, false, 'working']);
    expect(view.calls).toContainEqual(['setContent', null, expect.objectContaining({ name: '2000x1000' })]);
  });
});

describe('failed opens', () => {
  it.each([
    ['unreadable', 'No se pudo abrir la imagen. Formatos admitidos: JPG, PNG y WebP.'],
    ['too-small', 'La imagen es demasiado pequeña (mínimo 100 px).'],
    ['too-elongated', 'La imagen es demasiado alargada (proporción máxima 20:1).'],
  ])('an image error of kind %s shows its own text', async (kind, text) => {
    await startController();
    await open(kind);
    expect(warnings).toEqual([['The image could not be opened.', expect.any(ImageError)]]);
    expect([view.error, view.state, view.fileName]).toEqual([text, 'error', null]);
  });

  it('any other failure shows the unreadable text: a failed read, a failed dialog', async () => {
    await startController();
    const unreadable: ImageFile = { name: 'x.jpg', read: () => Promise.reject(new Error('read failed')) };
    platformHandlers.onImage(unreadable);
    await settle();
    expect([view.error, view.state]).toEqual([uiTextUnreadable, 'error']);
    state.openImage = () => Promise.reject(new Error('The desktop bridge could not be loaded.'));
    view.showError(null);
    view.handlers['onOpen']!();
    await settle();
    expect(view.error).toBe(uiTextUnreadable);
    expect(warnings.map((warning) => (warning[1] as Error).message)).toEqual(['read failed', 'The desktop bridge could not be loaded.']);
  });

  it('with a puzzle shown and no run busy: state error, the puzzle stays exportable, a later export hides the line', async () => {
    await startController();
    await open('3000x4000');
    finishRun('a');
    await settle();
    await open('gif');
    expect([view.state, shownTag(), view.exportEnabled, view.result, view.fileName]).toEqual([
      'error',
      'puzzle a',
      true,
      '143 zonas · 11 de 12 colores',
      'foto.jpg',
    ]);
    view.handlers['onExportPng']!();
    await settle();
    expect(view.error).toBeNull();
  });

  it('during a run keeps the state working, and the line stays beside the result', async () => {
    await startController();
    await open('3000x4000');
    await open('too-small');
    expect([view.state, view.error]).toEqual(['working', 'La imagen es demasiado pequeña (mínimo 100 px).']);
    finishRun('a');
    await settle();
    expect([view.state, view.error, shownTag()]).toEqual(['ready', 'La imagen es demasiado pequeña (mínimo 100 px).', 'puzzle a']);
  });

  it('while a rerun waits and no worker is busy sets the state error; the rerun still comes', async () => {
    await startController();
    await open('3000x4000');
    finishRun('a');
    await settle();
    view.handlers['onDetailInput']!(5);
    await open('too-elongated');
    expect(view.state).toBe('error');
    await vi.advanceTimersByTimeAsync(300);
    expect(runner.runs).toHaveLength(2);
    expect(view.state).toBe('working');
  });
});


describe('preferences', () => {
  it('three slider moves 100 ms apart start one run, 300 ms after the third', async () => {
    await startController();
    await open('3000x4000');
    finishRun('a');
    await settle();
    const cancelsBefore = runner.cancels;
    for (const detail of [3, 2, 1]) {
      view.handlers['onDetailInput']!(detail);
      expect([view.state, view.stale, view.exportEnabled, view.progress, view.result, view.error]).toEqual(['working', true, false, null, null, null]);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(runner.cancels - cancelsBefore).toBe(3);
    expect(runner.runs).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(199);
    expect(runner.runs).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(runner.runs).toHaveLength(2);
    expect(lastRun().request.detail).toBe(1);
    expect(storage.get('mosavel.detail')).toBe('1');
    // The old pages stay on screen, dimmed, until the new ones arrive.
    expect(shownTag()).toBe('puzzle a');
  });

  it('before any image a change only saves', async () => {
    await startController();
    const mark = view.calls.length;
    view.handlers['onColorsInput']!(20);
    view.handlers['onDetailInput']!(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(callsSince(mark)).toEqual([]);
    expect(Object.fromEntries(storage)).toEqual({ 'mosavel.colors': '20', 'mosavel.detail': '1', 'mosavel.paper': 'a4' });
    expect(runner.runs).toHaveLength(0);
  });

  it.each([
    ['input 35 does nothing', 'onColorsInput', 35, null, 12],
    ['input 2.5 does nothing', 'onColorsInput', 2.5, null, 12],
    ['input of an empty field does nothing', 'onColorsInput', Number.NaN, null, 12],
    ['input 30 counts', 'onColorsInput', 30, null, 30],
    ['commit 35 gives 30', 'onColorsCommit', 35, 30, 30],
    ['commit 2.5 gives 3', 'onColorsCommit', 2.5, 3, 3],
    ['commit 1.4 gives 2', 'onColorsCommit', 1.4, 2, 2],
    ['commit -7 gives 2', 'onColorsCommit', -7, 2, 2],
    ['commit of an empty field restores the current value', 'onColorsCommit', Number.NaN, 12, 12],
    ['commit of infinity restores the current value', 'onColorsCommit', Number.POSITIVE_INFINITY, 12, 12],
  ])('colours: %s', async (_name, handler, value, field, colors) => {
    await startController();
    await open('3000x4000');
    finishRun('a');
    await settle();
    const mark = view.calls.length;
    view.handlers[handler]!(value);
    const fieldCalls = callsSince(mark).filter(([name]) => name === 'setColors');
    expect(fieldCalls).toEqual(field === null ? [] : [['setColors', field]]);
    // The field is written back before anything else happens.
    if (field !== null) expect(callsSince(mark)[0]).toEqual(['setColors', field]);
    await vi.advanceTimersByTimeAsync(300);
    expect(runner.runs).toHaveLength(colors === 12 ? 1 : 2);
    expect(lastRun().request.maxColors).toBe(colors);
  });

  it('committing the value in use saves and starts no rerun', async () => {
    await startController();
    await open('3000x4000');
    finishRun('a');
    await settle();
    storage.clear();
    const mark = view.calls.length;
    view.handlers['onColorsCommit']!(12);
    await vi.advanceTimersByTimeAsync(1000);
    expect(callsSince(mark)).toEqual([['setColors', 12]]);
    expect(storage.get('mosavel.colors')).toBe('12');
    expect([view.state, runner.runs.length]).toEqual(['ready', 1]);
  });

  it('detail outside 1 to 5 is ignored; paper marks its buttons, then reruns on the new paper', async () => {
    await startController();
    await open('3000x4000');
    finishRun('a');
    await settle();
    for (const detail of [0, 6, 2.5, Number.NaN]) view.handlers['onDetailInput']!(detail);
    expect(view.state).toBe('ready');
    const mark = view.calls.length;
    view.handlers['onPaperChange']!('letter');
    expect(callsSince(mark)[0]).toEqual(['setPaper', 'letter']);
    await vi.advanceTimersByTimeAsync(300);
    const letter = computePageLayout({ paper: 'letter', imageWidth: 3000, imageHeight: 4000, maxColors: 12 });
    expect([lastRun().request.grid.width, lastRun().request.grid.height]).toEqual([letter.gridWidth, letter.gridHeight]);
    expect(storage.get('mosavel.paper')).toBe('letter');
  });

  it('a new image during the wait cancels the pending rerun and runs with the changed preferences', async () => {
    await startController();
    await open('3000x4000');
    finishRun('a');
    await settle();
    view.handlers['onColorsInput']!(5);
    await vi.advanceTimersByTimeAsync(100);
    await open('2000x1000', 'playa.png');
    expect(runner.runs).toHaveLength(2);
    expect(lastRun().request.maxColors).toBe(5);
    await vi.advanceTimersByTimeAsync(1000);
    expect(runner.runs).toHaveLength(2);
  });

  it('the view buttons go straight to the view and are not stored', async () => {
    await startController();
    view.handlers['onViewChange']!('original');
    expect(view.mode).toBe('original');
    expect(storage.size).toBe(0);
  });
});

describe('export', () => {
  async function ready(): Promise<void> {
    await startController();
    await open('3000x4000', 'C-fotos-playa.jpeg');
    finishRun('a');
    await settle();
  }

  it('the PDF: module and font bytes, then the shown pages under the PDF name', async () => {
    await ready();
    const calls: unknown[][] = [];
    state.exportPdf = async (...args) => (calls.push(args), true);
    view.handlers['onExportPdf']!();
    await settle();
    expect(calls).toHaveLength(1);
    const [pages, fonts, name, platform] = calls[0]!;
    expect((pages as PuzzlePages).puzzle).toEqual(expect.objectContaining({ tag: 'puzzle a' }));
    expect(fonts).toEqual({ regular: new Uint8Array(1), bold: new Uint8Array(2) });
    expect(name).toBe('C-fotos-playa-puzle.pdf');
    expect(platform).toEqual(expect.objectContaining({ saveFile: expect.any(Function) }));
    expect(view.exportEnabled).toBe(true);
  });

  it('the PNGs: puzzle then solution, each rendered before its save; a cancel skips the second', async () => {
    await ready();
    const log: string[] = [];
    state.renderPng = async (page) => (log.push(`render ${(page as unknown as { tag: string }).tag}`), new Uint8Array(1));
    state.saveFile = async (name, _bytes, type) => (log.push(`save ${name} ${type === pngFileType}`), true);
    view.handlers['onExportPng']!();
    await settle();
    expect(log).toEqual(['render puzzle a', 'save C-fotos-playa-puzle.png true', 'render solution a', 'save C-fotos-playa-solucion.png true']);
    log.length = 0;
    state.saveFile = async (name) => (log.push(`save ${name}`), false);
    view.handlers['onExportPng']!();
    await settle();
    expect(log).toEqual(['render puzzle a', 'save C-fotos-playa-puzle.png']);
    expect([view.error, errors]).toEqual([null, []]);
  });

  it('one export at a time: buttons disabled meanwhile, a second request ignored', async () => {
    await ready();
    const save = deferred<boolean>();
    let exports = 0;
    state.exportPdf = () => (exports++, save.promise);
    view.handlers['onExportPdf']!();
    await settle();
    expect(view.exportEnabled).toBe(false);
    view.handlers['onExportPdf']!();
    view.handlers['onExportPng']!();
    keyDown('s', { ctrl: true });
    await settle();
    expect(exports).toBe(1);
    // A result shown meanwhile keeps export off until this one ends.
    view.handlers['onDetailInput']!(2);
    await vi.advanceTimersByTimeAsync(300);
    finishRun('b');
    await settle();
    expect([shownTag(), view.exportEnabled]).toEqual(['puzzle b', false]);
    save.resolve(false);
    await settle();
    expect(view.exportEnabled).toBe(true);
  });

  it('works on the puzzle shown at its start, and enables the buttons from what is shown at its end', async () => {
    await ready();
    const rendered: string[] = [];
    const firstSave = deferred<boolean>();
    state.renderPng = async (page) => (rendered.push((page as unknown as { tag: string }).tag), new Uint8Array(1));
    state.saveFile = (name) => (name.includes('puzle') ? firstSave.promise : Promise.resolve(true));
    view.handlers['onExportPng']!();
    await settle();
    view.handlers['onColorsInput']!(6);
    firstSave.resolve(true);
    await settle();
    expect(rendered).toEqual(['puzzle a', 'solution a']);
    expect(view.exportEnabled).toBe(false);
    await vi.advanceTimersByTimeAsync(300);
    finishRun('b');
    await settle();
    expect(view.exportEnabled).toBe(true);
  });

  it.each([
    ['the module or font bytes', () => (state.loadFontBytes = () => Promise.reject(new Error('/assets/x.ttf could not be loaded (HTTP 404).'))), 'onExportPdf'],
    ['the PDF writer or its save', () => (state.exportPdf = () => Promise.reject(new Error('write failed'))), 'onExportPdf'],
    ['the PNG rendering', () => (state.renderPng = () => Promise.reject(new Error('No 2D context.'))), 'onExportPng'],
    ['the PNG save', () => (state.saveFile = () => Promise.reject(new Error('forbidden path'))), 'onExportPng'],
  ])('a failure of %s shows the export error and changes nothing else', async (_name, breakIt, handler) => {
    await ready();
    breakIt();
    view.showError('Old text');
    view.handlers[handler]!();
    expect(view.error).toBeNull();
    await settle();
    expect(errors).toEqual([['The file could not be exported.', expect.any(Error)]]);
    expect([view.error, view.state, view.exportEnabled, shownTag()]).toEqual(['No se pudo exportar el archivo.', 'ready', true, 'puzzle a']);
  });
});

describe('window events', () => {
  it('Ctrl+O or Meta+O opens the picker, also with Caps Lock; with Alt or Shift nothing happens', async () => {
    await startController();
    let opens = 0;
    state.openImage = async () => void opens++;
    const cases: [string, Parameters<typeof keyDown>[1], boolean][] = [
      ['o', { ctrl: true }, true],
      ['O', { ctrl: true }, true],
      ['o', { meta: true }, true],
      ['o', { ctrl: true, alt: true }, false],
      ['O', { ctrl: true, shift: true }, false],
      ['o', {}, false],
      ['p', { ctrl: true }, false],
    ];
    for (const [key, modifiers, acts] of cases) {
      const before = opens;
      const event = keyDown(key, modifiers);
      expect([key, modifiers, event.defaultPrevented, opens - before]).toEqual([key, modifiers, acts, acts ? 1 : 0]);
    }
  });

  it('Ctrl+S with nothing shown only suppresses the browser save; with a puzzle it exports the PDF', async () => {
    await startController();
    let exports = 0;
    state.exportPdf = async () => (exports++, true);
    const mark = view.calls.length;
    expect(keyDown('s', { ctrl: true }).defaultPrevented).toBe(true);
    expect(keyDown('S', { ctrl: true, shift: true }).defaultPrevented).toBe(false);
    await settle();
    expect([exports, callsSince(mark)]).toEqual([0, []]);
    await open('3000x4000');
    finishRun('a');
    await settle();
    keyDown('s', { meta: true });
    await settle();
    expect(exports).toBe(1);
  });

  it('shows the drop frame only for file drags, counts nested enters, and opens the first dropped file', async () => {
    await startController();
    drag('dragenter', ['text/plain', 'text/uri-list']);
    expect(view.classes.has('app--dragging')).toBe(false);
    drag('dragenter', ['Files']);
    drag('dragenter', ['Files']);
    drag('dragleave', ['Files']);
    expect(view.classes.has('app--dragging')).toBe(true);
    drag('dragleave', ['text/plain']);
    expect(view.classes.has('app--dragging')).toBe(true);
    drag('dragleave', ['Files']);
    drag('dragleave', ['Files']);
    expect(view.classes.has('app--dragging')).toBe(false);
    // The counter stopped at 0: two enters and a leave keep the frame.
    drag('dragenter', ['Files']);
    drag('dragenter', ['Files']);
    drag('dragleave', ['Files']);
    expect(view.classes.has('app--dragging')).toBe(true);
    const over = drag('dragover', ['text/plain']);
    expect([over.defaultPrevented, over.dataTransfer.dropEffect]).toEqual([true, 'copy']);
    const files = [new File(['3000x4000'], 'primera.jpg'), new File(['2000x1000'], 'segunda.png')];
    const drop = drag('drop', ['Files'], files);
    expect(drop.defaultPrevented).toBe(true);
    expect(view.classes.has('app--dragging')).toBe(false);
    await settle();
    expect(view.fileName).toBe('primera.jpg');
    expect(runner.runs).toHaveLength(1);
    // The counter was reset: one enter and one leave take the frame off again.
    drag('dragenter', ['Files']);
    drag('dragleave', ['Files']);
    expect(view.classes.has('app--dragging')).toBe(false);
    const textDrop = drag('drop', ['text/plain']);
    await settle();
    expect([textDrop.defaultPrevented, runner.runs.length]).toEqual([true, 1]);
  });

  it('a dropped non-image fails as unreadable', async () => {
    await startController();
    drag('drop', ['Files'], [new File(['unreadable'], 'nota.gif')]);
    await settle();
    expect([view.error, view.state]).toEqual([uiTextUnreadable, 'error']);
  });
});

