// The parts of intake that need no decoder; decoding itself is tested in Chromium (e2e/intake).
import { describe, expect, it } from 'vitest';
import type { PixelGrid } from '../shared/pixel-grid';
import type { SourceImage } from './intake';
import { flattenOnBackground, hasImageSignature, ImageError, ImageOpener, isOpaque } from './intake';
import type { ImageFile } from './platform';

const bytes = (...values: number[]): Uint8Array => Uint8Array.from(values);
const ascii = (text: string): number[] => Array.from(text, (character) => character.charCodeAt(0));

describe('hasImageSignature', () => {
  const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  it.each([
    ['JPEG', [0xff, 0xd8, 0xff, 0xe0, 0, 0x10], true],
    ['JPEG, the bare signature', [0xff, 0xd8, 0xff], true],
    ['PNG', [...png, 0, 0, 0, 0x0d], true],
    ['WebP', [...ascii('RIFF'), 0x24, 0, 0, 0, ...ascii('WEBP')], true],
    ['JPEG cut short', [0xff, 0xd8], false],
    ['PNG cut short', png.slice(0, 7), false],
    ['PNG with one byte wrong', [...png.slice(0, 7), 0x0b], false],
    ['RIFF without WEBP', [...ascii('RIFF'), 0x24, 0, 0, 0, ...ascii('WAVE')], false],
    ['RIFF with WEBP cut short', [...ascii('RIFF'), 0x24, 0, 0, 0, ...ascii('WEB')], false],
    ['WEBP at offset 8 without RIFF', [...ascii('RIFX'), 0x24, 0, 0, 0, ...ascii('WEBP')], false],
    ['GIF', ascii('GIF89a'), false],
    ['BMP', ascii('BM6\u0000'), false],
    ['nothing', [], false],
  ])('%s: %s', (_, head, expected) => {
    expect(hasImageSignature(bytes(...head))).toBe(expected);
  });
});

describe('ImageError', () => {
  it.each([
    ['unreadable', 'The image cannot be decoded.'],
    ['too-small', 'The image is too small.'],
    ['too-elongated', 'The image is too elongated to print.'],
  ] as const)('%s has its fixed message', (kind, message) => {
    const error = new ImageError(kind);
    expect(error).toBeInstanceOf(Error);
    expect({ name: error.name, kind: error.kind, message: error.message }).toEqual({ name: 'ImageError', kind, message });
    expect('cause' in error).toBe(false);
  });

  it('carries a cause when given one', () => {
    const cause = new DOMException('The source image could not be decoded.', 'InvalidStateError');
    expect(new ImageError('unreadable', { cause }).cause).toBe(cause);
  });
});

const grid = (...pixels: number[][]): PixelGrid => ({
  width: pixels.length,
  height: 1,
  data: Uint8ClampedArray.from(pixels.flat()),
});

describe('isOpaque', () => {
  it.each([
    ['every alpha 255', grid([0, 0, 0, 255], [9, 9, 9, 255]), true],
    ['one alpha 254', grid([0, 0, 0, 255], [9, 9, 9, 254]), false],
    ['the first alpha 0', grid([255, 255, 255, 0], [9, 9, 9, 255]), false],
    ['no pixels', { width: 0, height: 0, data: new Uint8ClampedArray(0) }, true],
  ])('%s', (_, pixels, expected) => {
    expect(isOpaque(pixels)).toBe(expected);
  });
});

describe('flattenOnBackground', () => {
  it('composites on white by default into a new opaque grid', () => {
    const source = grid([255, 0, 0, 128], [10, 20, 30, 0], [10, 20, 30, 255], [0, 0, 0, 1]);
    const before = Uint8Array.from(source.data);
    const flat = flattenOnBackground(source);
    expect(flat).toMatchObject({ width: 4, height: 1 });
    expect(Array.from(flat.data)).toEqual([255, 127, 127, 255, 255, 255, 255, 255, 10, 20, 30, 255, 254, 254, 254, 255]);
    expect(flat.data.buffer).not.toBe(source.data.buffer);
    expect(Uint8Array.from(source.data)).toEqual(before);
  });

  it('composites on another background', () => {
    expect(Array.from(flattenOnBackground(grid([200, 100, 0, 64]), [0, 50, 100]).data)).toEqual([50, 63, 75, 255]);
  });

  // Against the exact rational value on every colour, alpha and background value: never a
  // tie, and the rounded quotient within half a unit.
  it('rounds every combination to the nearest integer', () => {
    const faults: string[] = [];
    const data = new Uint8ClampedArray(4 * 256 * 256);
    for (let a = 0; a < 256; a++) {
      for (let c = 0; c < 256; c++) data.set([c, 255 - c, c, a], 4 * (256 * a + c));
    }
    for (const background of [0, 128, 255]) {
      const flat = flattenOnBackground({ width: 256, height: 256, data }, [background, background, background]);
      for (let i = 0; i < data.length; i += 4) {
        const a = data[i + 3]!;
        for (let channel = 0; channel < 3; channel++) {
          const numerator = data[i + channel]! * a + background * (255 - a);
          const twice = 2 * numerator;
          // Nearest integer k: |numerator − 255k| < 127.5, so |2 × numerator − 510k| < 255.
          if (Math.abs(twice - 510 * flat.data[i + channel]!) >= 255) faults.push(`${i} ${channel} ${background}`);
        }
        if (flat.data[i + 3] !== 255) faults.push(`alpha ${i}`);
      }
    }
    expect(faults).toEqual([]);
  });
});

// A promise whose outcome the test decides.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const sourceImage = (width: number): SourceImage => ({
  width,
  height: 100,
  canvas: null as unknown as HTMLCanvasElement,
  opaque: { width: 1, height: 1, data: new Uint8ClampedArray(4) },
});

// An opener over files whose reads yield at once and whose decodes the test settles, by name.
function openerSetup() {
  const reports: unknown[][] = [];
  const decodes = new Map<string, ReturnType<typeof deferred<SourceImage>>>();
  const opener = new ImageOpener((bytes) => decodes.get((bytes as File).name)!.promise, {
    onOpened: (name, image) => reports.push(['opened', name, image.width]),
    onFailed: (error) => reports.push(['failed', (error as Error).message]),
  });
  const file = (name: string): ImageFile => {
    decodes.set(name, deferred<SourceImage>());
    return { name, read: () => Promise.resolve(new File([], name)) };
  };
  return { opener, reports, decodes, file };
}

describe('ImageOpener', () => {
  it('reports the one open it has', async () => {
    const { opener, reports, decodes, file } = openerSetup();
    const done = opener.open(file('a.png'));
    decodes.get('a.png')!.resolve(sourceImage(640));
    await done;
    expect(reports).toEqual([['opened', 'a.png', 640]]);
  });

  it.each([
    ['the older finishes last', ['b', 'a']],
    ['the older finishes first', ['a', 'b']],
  ])('reports only the newer of two opens when %s', async (_, order) => {
    const { opener, reports, decodes, file } = openerSetup();
    const opens = [opener.open(file('a')), opener.open(file('b'))];
    for (const name of order) {
      decodes.get(name)!.resolve(sourceImage(name === 'a' ? 1 : 2));
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    await Promise.all(opens);
    expect(reports).toEqual([['opened', 'b', 2]]);
  });

  it('reports the newer failure and drops the older success', async () => {
    const { opener, reports, decodes, file } = openerSetup();
    const opens = [opener.open(file('a')), opener.open(file('b'))];
    decodes.get('b')!.reject(new Error('b is broken'));
    await opens[1];
    decodes.get('a')!.resolve(sourceImage(1));
    await opens[0];
    expect(reports).toEqual([['failed', 'b is broken']]);
  });

  it('drops the older failure and reports the newer success', async () => {
    const { opener, reports, decodes, file } = openerSetup();
    const opens = [opener.open(file('a')), opener.open(file('b'))];
    decodes.get('a')!.reject(new Error('a is broken'));
    decodes.get('b')!.resolve(sourceImage(2));
    await Promise.all(opens);
    expect(reports).toEqual([['opened', 'b', 2]]);
  });

  it.each([
    ['rejects', () => Promise.reject(new Error('no such file'))],
    [
      'throws',
      () => {
        throw new Error('no such file');
      },
    ],
  ])('reports a read that %s, without decoding', async (_, read) => {
    const { opener, reports, decodes } = openerSetup();
    await opener.open({ name: 'gone.png', read });
    expect(reports).toEqual([['failed', 'no such file']]);
    expect(decodes.size).toBe(0);
  });

  it('lets an exception of its handler through instead of reporting it as a failure', async () => {
    const failures: unknown[] = [];
    const thrown = new Error('the view broke');
    const opener = new ImageOpener(() => Promise.resolve(sourceImage(1)), {
      onOpened: () => {
        throw thrown;
      },
      onFailed: (error) => failures.push(error),
    });
    await expect(opener.open({ name: 'a', read: () => Promise.resolve(new Blob()) })).rejects.toBe(thrown);
    expect(failures).toEqual([]);
  });
});
