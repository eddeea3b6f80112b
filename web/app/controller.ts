// The application: it ties the view to intake, layout, the pipeline runner, composition,
// preview and export, keeps the preferences, and decides what reaches the screen. Everything
// asynchronous (reads, decoding, the worker, fonts, module loading, dialogs, saves) interleaves
// with user events, so four guards keep late answers out: the runner's run id, the opener's
// newest request, `generation` here, and `exporting` (one export at a time).
import { composePages } from '../pages/compose';
import { loadFontBytes } from '../pages/font-bytes';
import { loadPreviewFonts } from '../pages/fonts';
import type { PageLayout, PaperKey } from '../pages/layout';
import { computePageLayout, isValidDetail, isValidMaxColors } from '../pages/layout';
import type { PuzzlePages } from '../pages/page-model';
import { renderPagePng } from '../pages/png';
import type { ResultMessage } from '../shared/pipeline-messages';
import type { ExportFileNames } from './export-files';
import { exportFileNames, savePngPages } from './export-files';
import type { ImageErrorKind, SourceImage } from './intake';
import { ImageError, ImageOpener, loadSourceImage } from './intake';
import type { Platform } from './platform';
import { createPlatform, makeImageFile } from './platform';
import type { Preferences } from './prefs';
import { loadPrefs, savePrefs } from './prefs';
import { resampleToGrid } from './resample';
import { PipelineRunner } from './runner';
import { resultSummary, uiText } from './ui-text';
import type { ViewMode } from './view';
import { AppView } from './view';

interface ShownPuzzle {
  readonly pages: PuzzlePages;
  readonly fileNames: ExportFileNames;
}

type ExportTask = (shown: ShownPuzzle) => Promise<unknown>;

export const openErrorTexts: Readonly<Record<ImageErrorKind, string>> = {
  unreadable: uiText.errors.unreadable,
  'too-small': uiText.errors.tooSmall,
  'too-elongated': uiText.errors.tooElongated,
};

// Quiet time after the last preference change before the puzzle is made again.
export const prefsDebounceMs = 300;

const minColors = 2;
const maxColors = 30;

export class AppController {
  private readonly runner: PipelineRunner;
  private prefs: Preferences;
  private source: SourceImage | null = null;
  private sourceName: string | null = null;
  private shown: ShownPuzzle | null = null;
  private exporting = false;
  private generation = 0;
  private debounceTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly fontsReady: Promise<void>;
  private readonly ui: AppView;
  private readonly opener: ImageOpener;
  private readonly platform: Platform;
  // File drags only; enter and leave fire for every element crossed, so they are counted.
  private dragDepth = 0;

  constructor(container: HTMLElement) {
    this.runner = new PipelineRunner();
    this.prefs = loadPrefs();
    this.fontsReady = loadPreviewFonts();
    this.ui = new AppView(container, {
      onOpen: () => this.pickImage(),
      onColorsInput: (value) => this.onColorsInput(value),
      onColorsCommit: (value) => this.onColorsCommit(value),
      onDetailInput: (value) => this.onDetailInput(value),
      onViewChange: (mode: ViewMode) => this.ui.setViewMode(mode),
      onPaperChange: (paper) => this.onPaperChange(paper),
      onExportPdf: () => void this.exportPdf(),
      onExportPng: () => void this.exportPngs(),
    });
    this.ui.setColors(this.prefs.colors);
    this.ui.setDetail(this.prefs.detail);
    this.ui.setPaper(this.prefs.paper);
    this.opener = new ImageOpener(loadSourceImage, {
      onOpened: (name, image) => this.showSource(name, image),
      onFailed: (error) => this.failOpen(error),
    });
    this.platform = createPlatform({
      imageFilterName: uiText.imageFilterName,
      onImage: (file) => void this.opener.open(file),
    });
    this.bindWindowEvents();
  }

  private bindWindowEvents(): void {
    window.addEventListener('keydown', (event) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
      // Lower case, so that Caps Lock does not change the shortcut.
      const key = event.key.toLowerCase();
      if (key === 'o') {
        event.preventDefault();
        this.pickImage();
      } else if (key === 's') {
        event.preventDefault();
        void this.exportPdf();
      }
    });
    const hasDraggedFiles = (event: DragEvent) => event.dataTransfer?.types.includes('Files') ?? false;
    window.addEventListener('dragenter', (event) => {
      if (!hasDraggedFiles(event)) return;
      this.dragDepth++;
      this.ui.root.classList.add('app--dragging');
    });
    window.addEventListener('dragleave', (event) => {
      if (!hasDraggedFiles(event)) return;
      this.dragDepth = Math.max(0, this.dragDepth - 1);
      this.ui.root.classList.toggle('app--dragging', this.dragDepth > 0);
    });
    window.addEventListener('dragover', (event) => {
      // Without this the browser refuses the drop, or navigates to the dropped file.
      event.preventDefault();
      if (event.dataTransfer !== null) event.dataTransfer.dropEffect = 'copy';
    });
    window.addEventListener('drop', (event) => {
      event.preventDefault();
      this.dragDepth = 0;
      this.ui.root.classList.remove('app--dragging');
      // Only the first file; intake refuses what is no image.
      const file = event.dataTransfer?.files[0];
      if (file !== undefined) void this.opener.open(makeImageFile(file.name, file));
    });
  }

  private pickImage(): void {
    this.platform.openImage().catch((error: unknown) => this.failOpen(error));
  }

  private showSource(name: string, image: SourceImage): void {
    this.source = image;
    this.sourceName = name;
    this.ui.setFileName(name);
    this.ui.setContent(null, image.canvas);
    this.generate();
  }

  // The source, the shown puzzle and the result line stay; a run in progress keeps "working".
  private failOpen(error: unknown): void {
    console.warn('The image could not be opened.', error);
    this.ui.showError(openErrorTexts[error instanceof ImageError ? error.kind : 'unreadable']);
    if (!this.runner.busy) this.ui.setState('error');
  }

  private onColorsInput(value: number): void {
    // Anything else is typing in progress: it counts once committed.
    if (isValidMaxColors(value)) this.updatePrefs({ ...this.prefs, colors: value });
  }

  private onColorsCommit(value: number): void {
    const colors = Number.isFinite(value) ? Math.min(maxColors, Math.max(minColors, Math.round(value))) : this.prefs.colors;
    this.ui.setColors(colors);
    this.updatePrefs({ ...this.prefs, colors });
  }

  private onDetailInput(value: number): void {
    if (isValidDetail(value)) this.updatePrefs({ ...this.prefs, detail: value });
  }

  private onPaperChange(paper: PaperKey): void {
    this.ui.setPaper(paper);
    this.updatePrefs({ ...this.prefs, paper });
  }

  private updatePrefs(next: Preferences): void {
    const changed = next.colors !== this.prefs.colors || next.detail !== this.prefs.detail || next.paper !== this.prefs.paper;
    this.prefs = next;
    savePrefs(next);
    if (!changed || this.source === null) return;
    // The running worker stops at once; only the timer waits for the series of changes to end.
    this.invalidateRun();
    this.setShown(null);
    this.ui.showProgress(null);
    this.ui.showResult(null);
    this.ui.showError(null);
    this.ui.setStale(true);
    this.ui.setState('working');
    this.cancelRerun();
    this.debounceTimer = setTimeout(() => this.generate(), prefsDebounceMs);
  }

  private invalidateRun(): number {
    this.runner.cancel();
    return ++this.generation;
  }

  private cancelRerun(): void {
    if (this.debounceTimer === null) return;
    clearTimeout(this.debounceTimer);
    this.debounceTimer = null;
  }

  private generate(): void {
    this.cancelRerun();
    const source = this.source;
    if (source === null) return;
    const generation = this.invalidateRun();
    this.setShown(null);
    // This run's values, whatever changes while it runs.
    const name = this.sourceName;
    const { colors, detail, paper } = this.prefs;
    let layout: PageLayout;
    let grid;
    try {
      // The natural size, not the working canvas's, decides the layout.
      layout = computePageLayout({ paper, imageWidth: source.width, imageHeight: source.height, maxColors: colors });
      grid = resampleToGrid(source, layout);
    } catch (error) {
      this.failRun(error);
      return;
    }
    this.ui.showError(null);
    this.ui.showResult(null);
    this.ui.showProgress('smooth');
    this.ui.setStale(true);
    this.ui.setState('working');
    // Progress and errors are weighed on arrival; a result only after the font wait.
    this.runner.start(
      { grid, maxColors: colors, detail, pxPerMm: layout.pxPerMm },
      {
        onProgress: (stage) => {
          if (generation === this.generation) this.ui.showProgress(stage);
        },
        onResult: (result) => void this.showPuzzle(generation, source, name, layout, result),
        onError: (message) => {
          if (generation === this.generation) this.failRun(new Error(message));
        },
      },
    );
  }

  private async showPuzzle(
    generation: number,
    source: SourceImage,
    name: string | null,
    layout: PageLayout,
    result: ResultMessage,
  ): Promise<void> {
    // The preview's numbers are drawn in the built-in face, whose metrics placed them.
    await this.fontsReady;
    if (generation !== this.generation) return;
    let pages: PuzzlePages;
    try {
      pages = composePages(layout, result.puzzle, result.contours);
      this.ui.setContent(pages, source.canvas);
    } catch (error) {
      this.failRun(error);
      return;
    }
    const { puzzle } = result;
    this.setShown({ pages, fileNames: exportFileNames(name) });
    this.ui.setStale(false);
    this.ui.showProgress(null);
    this.ui.root.dataset['pipelineMs'] = String(result.durationMs);
    // A run may end with one zone and no label: still a result, shown as such.
    this.ui.showResult(resultSummary(puzzle.zones.length, puzzle.colors.length, puzzle.maxColors));
    this.ui.setState('ready');
  }

  private failRun(error: unknown): void {
    console.error('The puzzle could not be generated.', error);
    this.setShown(null);
    this.ui.setContent(null, this.source?.canvas ?? null);
    this.ui.setStale(false);
    this.ui.showProgress(null);
    this.ui.showResult(null);
    this.ui.showError(uiText.errors.pipeline);
    this.ui.setState('error');
  }

  private setShown(shown: ShownPuzzle | null): void {
    this.shown = shown;
    this.ui.setExportEnabled(shown !== null && !this.exporting);
  }

  private setExporting(exporting: boolean): void {
    this.exporting = exporting;
    this.ui.setExportEnabled(this.shown !== null && !exporting);
  }

  // The task works on the puzzle shown when it started, even if a rerun replaces it meanwhile.
  private async runExport(task: ExportTask): Promise<void> {
    const shown = this.shown;
    if (shown === null || this.exporting) return;
    this.setExporting(true);
    this.ui.showError(null);
    try {
      await task(shown);
    } catch (error) {
      console.error('The file could not be exported.', error);
      this.ui.showError(uiText.errors.export);
    } finally {
      this.setExporting(false);
    }
  }

  // The PDF module loads on first use, beside the font bytes; a cancelled save shows nothing.
  private exportPdf(): Promise<void> {
    return this.runExport(async ({ pages, fileNames }) => {
      const [pdf, fonts] = await Promise.all([import('../pages/pdf-export'), loadFontBytes()]);
      await pdf.exportPdf(pages, fonts, fileNames.pdf, this.platform);
    });
  }

  private exportPngs(): Promise<void> {
    return this.runExport(({ pages, fileNames }) => savePngPages(pages, fileNames, this.platform, (page) => renderPagePng(page)));
  }
}
