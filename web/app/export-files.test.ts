import { describe, expect, it } from 'vitest';
import type { Page, PuzzlePages } from '../pages/page-model';
import { exportFileNames, fileStem, savePngPages } from './export-files';
import type { FileType, Platform } from './platform';
import { pngFileType } from './platform';

describe('fileStem and exportFileNames', () => {
  it.each([
    ['foto.jpg', 'foto'],
    ['mi.foto.webp', 'mi.foto'],
    ['foto', 'foto'],
    ['.jpg', ''],
    ['..png', ''],
    ['...foto.png', 'foto'],
    [' .foto.png', '.foto'],
    ['  foto  .png', 'foto'],
    ['\tfoto\n.png', 'foto'],
    ['\u00a0\u2003foto\u3000\u2028\u2029\ufeff.png', 'foto'],
    ['foto .', 'foto'],
    ['foto.', 'foto'],
    ['.', ''],
    ['', ''],
    [null, ''],
    ['C:\\Users\\ana\\Fotos\\playa.jpeg', 'playa'],
    ['/home/ana/fotos/playa.jpeg', 'playa'],
    ['carpeta.d/foto', 'foto'],
    ['a\\b/c.png', 'c'],
    ['fotos/', ''],
    ['Mañana en el río.JPG', 'Mañana en el río'],
  ])('%j has the stem %j', (name, stem) => {
    expect(fileStem(name)).toBe(stem);
  });

  it('names the three files after the stem, or the words alone without one', () => {
    expect(exportFileNames('foto.jpg')).toEqual({ pdf: 'foto-puzle.pdf', puzzlePng: 'foto-puzle.png', solutionPng: 'foto-solucion.png' });
    expect(exportFileNames('.jpg')).toEqual({ pdf: 'puzle.pdf', puzzlePng: 'puzle.png', solutionPng: 'solucion.png' });
    expect(exportFileNames(null)).toEqual({ pdf: 'puzle.pdf', puzzlePng: 'puzle.png', solutionPng: 'solucion.png' });
    expect(exportFileNames(' .foto.png').pdf).toBe('.foto-puzle.pdf');
  });
});

describe('savePngPages', () => {
  const page = (widthMm: number): Page => ({ widthMm, heightMm: 297, items: [] });
  const pages: PuzzlePages = { puzzle: page(210), solution: page(211) };
  const names = exportFileNames('foto.jpg');

  // Records renders and saves in one log; each save answers from the given list.
  function run(answers: readonly (boolean | Error)[], renderFails = false) {
    const log: string[] = [];
    const platform: Platform = {
      openImage: async () => undefined,
      saveFile: async (fileName: string, bytes: Uint8Array, fileType: FileType) => {
        log.push(`save ${fileName} ${bytes[0]} ${fileType === pngFileType}`);
        const answer = answers[log.filter((line) => line.startsWith('save')).length - 1];
        if (answer instanceof Error) throw answer;
        return answer ?? true;
      },
    };
    const render = async (shown: Page) => {
      log.push(`render ${shown.widthMm}`);
      if (renderFails) throw new Error('No 2D context.');
      return new Uint8Array([shown.widthMm - 200]);
    };
    return { log, result: savePngPages(pages, names, platform, render) };
  }

  it('renders and saves the puzzle, then the solution', async () => {
    const { log, result } = run([true, true]);
    expect(await result).toBe(2);
    expect(log).toEqual(['render 210', 'save foto-puzle.png 10 true', 'render 211', 'save foto-solucion.png 11 true']);
  });

  it('after a cancelled first save neither renders nor offers the solution', async () => {
    const { log, result } = run([false]);
    expect(await result).toBe(0);
    expect(log).toEqual(['render 210', 'save foto-puzle.png 10 true']);
  });

  it('counts one image when the second save is cancelled', async () => {
    const { log, result } = run([true, false]);
    expect(await result).toBe(1);
    expect(log).toHaveLength(4);
  });

  it('passes a failed render or save on, and goes no further', async () => {
    const failedSave = run([new Error('disk full')]);
    await expect(failedSave.result).rejects.toThrow('disk full');
    expect(failedSave.log).toEqual(['render 210', 'save foto-puzle.png 10 true']);
    const failedRender = run([], true);
    await expect(failedRender.result).rejects.toThrow('No 2D context.');
    expect(failedRender.log).toEqual(['render 210']);
  });
});
