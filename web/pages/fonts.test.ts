import { afterEach, describe, expect, it, vi } from 'vitest';
import { boldFontUrl, fontsWarning, loadPreviewFonts, pageFontFamily, regularFontUrl } from './fonts';

interface FakeFace {
  readonly family: string;
  readonly source: string;
  readonly weight: string | undefined;
}

// A FontFace stand-in whose load fails for the sources named, and the document's font set.
function installFontPlatform(failing: readonly string[] = [], constructorError: Error | null = null) {
  const made: FakeFace[] = [];
  const added: FakeFace[] = [];
  class FontFaceStub {
    readonly face: FakeFace;
    constructor(family: string, source: string, descriptors: FontFaceDescriptors = {}) {
      if (constructorError) throw constructorError;
      this.face = { family, source, weight: descriptors.weight };
      made.push(this.face);
    }
    load(): Promise<FontFaceStub> {
      if (failing.some((url) => this.face.source.includes(url))) return Promise.reject(new Error(`no ${this.face.source}`));
      return Promise.resolve(this);
    }
  }
  vi.stubGlobal('FontFace', FontFaceStub);
  vi.stubGlobal('document', { fonts: { add: (face: FontFaceStub) => added.push(face.face) } });
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  return { made, added, warn };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('loadPreviewFonts', () => {
  it('registers the regular face as 400 and the bold face as 700 of the page family', async () => {
    const { made, added, warn } = installFontPlatform();
    await loadPreviewFonts();
    const expected = [
      { family: 'Atkinson Hyperlegible', source: `url("${regularFontUrl}")`, weight: '400' },
      { family: 'Atkinson Hyperlegible', source: `url("${boldFontUrl}")`, weight: '700' },
    ];
    expect(pageFontFamily).toBe('Atkinson Hyperlegible');
    expect(made).toEqual(expected);
    expect(added).toEqual(expected);
    expect(warn).not.toHaveBeenCalled();
  });

  it('names the two font files as assets', () => {
    expect(regularFontUrl).toMatch(/AtkinsonHyperlegible-Regular[^/]*\.ttf$/);
    expect(boldFontUrl).toMatch(/AtkinsonHyperlegible-Bold[^/]*\.ttf$/);
  });

  it.each([
    ['the bold face fails to load', [boldFontUrl], null],
    ['the regular face fails to load', [regularFontUrl], null],
    ['the platform refuses to make a face', [], new TypeError('FontFace is not supported')],
  ])('adds neither face and warns, without failing, when %s', async (_case, failing, constructorError) => {
    const { added, warn } = installFontPlatform(failing, constructorError);
    await expect(loadPreviewFonts()).resolves.toBeUndefined();
    expect(added).toEqual([]);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0]![0]).toBe('The bundled fonts could not be loaded.');
    expect(warn.mock.calls[0]![1]).toBeInstanceOf(Error);
    expect(fontsWarning).toBe('The bundled fonts could not be loaded.');
  });
});
