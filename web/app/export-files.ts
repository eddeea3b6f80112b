// The names offered when saving a result, and the saving of its two PNG images.
import type { Page, PuzzlePages } from '../pages/page-model';
import type { Platform } from './platform';
import { pdfFileType, pngFileType } from './platform';
import { uiText } from './ui-text';

export interface ExportFileNames {
  readonly pdf: string;
  readonly puzzlePng: string;
  readonly solutionPng: string;
}

// The points go before the blanks, so " .foto.png" keeps the point after its blank: ".foto".
// trim() removes exactly the white space meant here: blanks, tabs, line breaks, the other
// Unicode spaces, the line and paragraph separators and U+FEFF.
export function fileStem(fileName: string | null): string {
  const path = fileName ?? '';
  const base = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const point = base.lastIndexOf('.');
  const withoutExtension = point === -1 ? base : base.slice(0, point);
  return withoutExtension.replace(/^\.+/, '').trim();
}

export function exportFileNames(fileName: string | null): ExportFileNames {
  const stem = fileStem(fileName);
  const name = (word: string, extension: string) => `${stem === '' ? word : `${stem}-${word}`}.${extension}`;
  return {
    pdf: name(uiText.fileNames.puzzle, pdfFileType.extension),
    puzzlePng: name(uiText.fileNames.puzzle, pngFileType.extension),
    solutionPng: name(uiText.fileNames.solution, pngFileType.extension),
  };
}

export type PagePngRenderer = (page: Page) => Promise<Uint8Array<ArrayBuffer>>;

// One image at a time, each rendered just before its save, so that only one page-sized canvas
// exists at once; a cancelled save ends the sequence. Yields the number of images saved.
export async function savePngPages(
  pages: PuzzlePages,
  fileNames: ExportFileNames,
  platform: Platform,
  renderPng: PagePngRenderer,
): Promise<number> {
  const steps: readonly [Page, string][] = [
    [pages.puzzle, fileNames.puzzlePng],
    [pages.solution, fileNames.solutionPng],
  ];
  let saved = 0;
  for (const [page, fileName] of steps) {
    const bytes = await renderPng(page);
    if (!(await platform.saveFile(fileName, bytes, pngFileType))) break;
    saved++;
  }
  return saved;
}
