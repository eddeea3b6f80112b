// The window's interface: the control column and the preview, built once inside the page's app
// element. It decides nothing: user actions go to the controller's handlers, and the controller
// says what to show. Sizes are set through element.style, since the page's policy refuses style
// attributes.
import { renderPage } from '../pages/canvas';
import type { PaperKey } from '../pages/layout';
import type { Page, PuzzlePages } from '../pages/page-model';
import { type PipelineStage, pipelineStages } from '../shared/pipeline-messages';
import { uiText } from './ui-text';

export type ViewMode = 'puzzle' | 'solution' | 'original';

export const stageOrder: readonly PipelineStage[] = pipelineStages;
export const viewModes: readonly ViewMode[] = ['puzzle', 'solution', 'original'];
export const paperKeys: readonly PaperKey[] = ['a4', 'letter'];
// A stage's share of the bar, filled when the stage ends.
export const stageWeights: Readonly<Record<PipelineStage, number>> = {
  smooth: 0.25,
  palette: 0.05,
  zones: 0.02,
  simplify: 0.33,
  labels: 0.32,
  contours: 0.03,
};
export const previewBackground = '#ffffff';

// The preview keeps 24 CSS pixels free on each side of the canvas.
const previewMarginPx = 48;
const staleClass = 'preview__canvas--stale';

export interface AppViewHandlers {
  readonly onOpen: () => void;
  // NaN when the field is empty or holds no number.
  readonly onColorsInput: (value: number) => void;
  readonly onColorsCommit: (value: number) => void;
  readonly onDetailInput: (value: number) => void;
  readonly onViewChange: (mode: ViewMode) => void;
  readonly onPaperChange: (paper: PaperKey) => void;
  readonly onExportPdf: () => void;
  readonly onExportPng: () => void;
}

export function makeElement<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag);
  element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

export function makeButton(className: string, text: string, onClick: (event: MouseEvent) => void): HTMLButtonElement {
  const button = makeElement('button', className, text);
  button.type = 'button';
  button.addEventListener('click', onClick);
  return button;
}

export function toggleField<K extends string>(
  labelId: string,
  labelText: string,
  entries: readonly (readonly [K, string])[],
  onSelect: (key: K) => void,
  buttons: Map<K, HTMLButtonElement>,
): HTMLDivElement {
  const field = makeElement('div', 'field');
  const label = makeElement('span', 'field__label', labelText);
  label.id = labelId;
  const group = makeElement('div', 'toggle');
  group.setAttribute('role', 'group');
  group.setAttribute('aria-labelledby', labelId);
  for (const [key, text] of entries) {
    const button = makeButton('toggle__button', text, () => onSelect(key));
    buttons.set(key, button);
    group.append(button);
  }
  field.append(label, group);
  return field;
}

export function setPressed<K>(buttons: ReadonlyMap<K, HTMLButtonElement>, selected: K): void {
  for (const [key, button] of buttons) button.setAttribute('aria-pressed', String(key === selected));
}

// The share of the bar done before the stage starts, in whole percent.
function stagePercent(stage: PipelineStage): number {
  let done = 0;
  for (const earlier of stageOrder) {
    if (earlier === stage) break;
    done += stageWeights[earlier];
  }
  return Math.round(done * 100);
}

export class AppView {
  readonly root: HTMLDivElement;
  readonly colorsInput: HTMLInputElement;
  readonly detailInput: HTMLInputElement;
  readonly viewButtons = new Map<ViewMode, HTMLButtonElement>();
  readonly paperButtons = new Map<PaperKey, HTMLButtonElement>();
  readonly exportButtons: readonly [pdf: HTMLButtonElement, png: HTMLButtonElement];
  readonly fileName: HTMLParagraphElement;
  readonly progress: HTMLDivElement;
  readonly progressStage: HTMLParagraphElement;
  readonly progressBar: HTMLDivElement;
  readonly progressFill: HTMLDivElement;
  readonly result: HTMLParagraphElement;
  readonly error: HTMLParagraphElement;
  readonly preview: HTMLElement;
  readonly emptyState: HTMLDivElement;
  readonly canvas: HTMLCanvasElement;
  #pages: PuzzlePages | null = null;
  #original: HTMLCanvasElement | null = null;
  #mode: ViewMode = 'puzzle';
  #stale = false;

  constructor(container: HTMLElement, handlers: AppViewHandlers) {
    const open = () => handlers.onOpen();

    this.fileName = makeElement('p', 'controls__file');
    this.fileName.hidden = true;

    const colorsInput = numericInput('field__number', 'colors-input', 'number', '2', '30');
    colorsInput.inputMode = 'numeric';
    this.colorsInput = colorsInput;
    colorsInput.addEventListener('input', () => handlers.onColorsInput(colorsInput.valueAsNumber));
    colorsInput.addEventListener('change', () => handlers.onColorsCommit(colorsInput.valueAsNumber));
    const colorsField = labelledField('colors-input', uiText.colorsLabel, colorsInput);

    const detailInput = numericInput('field__range', 'detail-input', 'range', '1', '5');
    this.detailInput = detailInput;
    detailInput.addEventListener('input', () => handlers.onDetailInput(detailInput.valueAsNumber));
    const detailField = labelledField('detail-input', uiText.detailLabel, detailInput);
    const ends = makeElement('div', 'field__ends');
    ends.append(makeElement('span', 'field__end', uiText.detailMin), makeElement('span', 'field__end', uiText.detailMax));
    detailField.append(ends);

    const paperField = toggleField(
      'paper-label',
      uiText.paperLabel,
      paperKeys.map((key) => [key, uiText.papers[key]] as const),
      (key) => handlers.onPaperChange(key),
      this.paperButtons,
    );
    const viewField = toggleField(
      'view-label',
      uiText.viewLabel,
      viewModes.map((key) => [key, uiText.views[key]] as const),
      (key) => handlers.onViewChange(key),
      this.viewButtons,
    );

    this.exportButtons = [
      makeButton('button', uiText.exportPdf, () => handlers.onExportPdf()),
      makeButton('button', uiText.exportPng, () => handlers.onExportPng()),
    ];
    const exportBlock = makeElement('div', 'export');
    exportBlock.append(...this.exportButtons);

    this.progress = makeElement('div', 'progress');
    this.progress.hidden = true;
    this.progressStage = makeElement('p', 'progress__stage');
    this.progressBar = makeElement('div', 'progress__bar');
    this.progressBar.setAttribute('role', 'progressbar');
    this.progressBar.setAttribute('aria-valuemin', '0');
    this.progressBar.setAttribute('aria-valuemax', '100');
    this.progressFill = makeElement('div', 'progress__fill');
    this.progressBar.append(this.progressFill);
    this.progress.append(this.progressStage, this.progressBar);
    this.result = makeElement('p', 'status__result');
    this.result.setAttribute('aria-live', 'polite');
    this.result.hidden = true;
    this.error = makeElement('p', 'status__error');
    this.error.setAttribute('role', 'alert');
    this.error.hidden = true;
    const status = makeElement('div', 'status');
    status.append(this.progress, this.result, this.error);

    const controls = makeElement('aside', 'controls');
    controls.append(
      makeElement('h1', 'controls__title', uiText.appName),
      makeButton('button button--primary', uiText.openImage, open),
      this.fileName,
      colorsField,
      detailField,
      paperField,
      viewField,
      exportBlock,
      status,
    );

    this.emptyState = makeElement('div', 'empty-state');
    this.emptyState.append(makeElement('p', 'empty-state__message', uiText.emptyState), makeButton('button', uiText.openImage, open));
    this.canvas = makeElement('canvas', 'preview__canvas');
    this.canvas.setAttribute('role', 'img');
    this.canvas.setAttribute('aria-label', uiText.previewLabel);
    this.canvas.hidden = true;
    this.preview = makeElement('main', 'preview');
    this.preview.append(this.emptyState, this.canvas);

    this.root = makeElement('div', 'app');
    this.root.append(controls, this.preview);
    container.replaceChildren(this.root);

    this.setState('empty');
    this.setViewMode(this.#mode);
    this.setExportEnabled(false);
    new ResizeObserver(() => this.redraw()).observe(this.preview);
  }

  get pages(): PuzzlePages | null {
    return this.#pages;
  }

  get original(): HTMLCanvasElement | null {
    return this.#original;
  }

  get mode(): ViewMode {
    return this.#mode;
  }

  get stale(): boolean {
    return this.#stale;
  }

  setState(state: string): void {
    this.root.dataset['state'] = state;
  }

  setColors(colors: number): void {
    this.colorsInput.value = String(colors);
  }

  setDetail(detail: number): void {
    this.detailInput.value = String(detail);
  }

  setViewMode(mode: ViewMode): void {
    this.#mode = mode;
    setPressed(this.viewButtons, mode);
    this.redraw();
  }

  setPaper(paper: PaperKey): void {
    setPressed(this.paperButtons, paper);
  }

  setExportEnabled(enabled: boolean): void {
    for (const button of this.exportButtons) button.disabled = !enabled;
  }

  setFileName(name: string | null): void {
    showLine(this.fileName, name);
  }

  showProgress(stage: PipelineStage | null): void {
    if (stage === null) {
      this.progress.hidden = true;
      return;
    }
    const text = uiText.stages[stage];
    const percent = stagePercent(stage);
    this.progress.hidden = false;
    this.progressStage.textContent = text;
    this.progressFill.style.width = `${percent}%`;
    this.progressBar.setAttribute('aria-valuenow', String(percent));
    this.progressBar.setAttribute('aria-valuetext', text);
  }

  showResult(text: string | null): void {
    showLine(this.result, text);
  }

  showError(text: string | null): void {
    showLine(this.error, text);
  }

  setContent(pages: PuzzlePages | null, original: HTMLCanvasElement | null): void {
    this.#pages = pages;
    this.#original = original;
    this.emptyState.hidden = original !== null;
    this.redraw();
  }

  // Only the class: the drawn pixels stay as they are until the next redraw.
  setStale(stale: boolean): void {
    this.#stale = stale;
    this.canvas.classList.toggle(staleClass, stale && this.#mode !== 'original');
  }

  redraw(): void {
    const { canvas } = this;
    let page: Page | null = null;
    if (this.#pages !== null && this.#mode !== 'original') page = this.#mode === 'puzzle' ? this.#pages.puzzle : this.#pages.solution;
    const source = this.#mode === 'original' ? this.#original : null;
    const contentWidth = page?.widthMm ?? source?.width ?? 0;
    const contentHeight = page?.heightMm ?? source?.height ?? 0;
    const roomWidth = this.preview.clientWidth - previewMarginPx;
    const roomHeight = this.preview.clientHeight - previewMarginPx;
    if (contentWidth <= 0 || contentHeight <= 0 || roomWidth <= 0 || roomHeight <= 0) {
      canvas.hidden = true;
      return;
    }
    const scale = Math.min(roomWidth / contentWidth, roomHeight / contentHeight);
    const shownWidth = Math.max(1, Math.floor(contentWidth * scale));
    const shownHeight = Math.max(1, Math.floor(contentHeight * scale));
    const ratio = window.devicePixelRatio || 1;
    canvas.style.width = `${shownWidth}px`;
    canvas.style.height = `${shownHeight}px`;
    canvas.width = Math.max(1, Math.round(shownWidth * ratio));
    canvas.height = Math.max(1, Math.round(shownHeight * ratio));
    const context = canvas.getContext('2d');
    if (context === null) return;
    canvas.classList.toggle(staleClass, this.#stale && page !== null);
    context.fillStyle = previewBackground;
    context.fillRect(0, 0, canvas.width, canvas.height);
    if (page !== null) {
      renderPage(context, page, { pxPerMm: canvas.width / page.widthMm });
    } else if (source !== null) {
      context.imageSmoothingQuality = 'high';
      context.drawImage(source, 0, 0, canvas.width, canvas.height);
    }
    canvas.hidden = false;
  }
}

function numericInput(className: string, id: string, type: 'number' | 'range', min: string, max: string): HTMLInputElement {
  const input = makeElement('input', className);
  input.id = id;
  // The bounds before the type: a range made first would clamp its default 50 to the maximum.
  input.min = min;
  input.max = max;
  input.step = '1';
  input.type = type;
  return input;
}

function labelledField(inputId: string, labelText: string, input: HTMLInputElement): HTMLDivElement {
  const field = makeElement('div', 'field');
  const label = makeElement('label', 'field__label', labelText);
  label.htmlFor = inputId;
  field.append(label, input);
  return field;
}

// A line given none is hidden; an empty text still shows (as an empty line).
function showLine(line: HTMLElement, text: string | null): void {
  line.textContent = text ?? '';
  line.hidden = text === null;
}
