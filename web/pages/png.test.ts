import { crc32 as zlibCrc32, deflateSync } from 'node:zlib';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { decodePng } from '../../tools/png-read';
import type { Page } from './page-model';
import {
  crc32,
  dpiToPxPerMm,
  makePhysChunk,
  pagePixelSize,
  pixelsPerMetre,
  readPngChunks,
  renderPagePng,
  setPngResolution,
} from './png';
import { seededRandom } from './test-support';

const signature = [137, 80, 78, 71, 13, 10, 26, 10];
const ascii = (text: string) => Array.from(text, (char) => char.charCodeAt(0));
const hex = (bytes: Uint8Array) => Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join(' ');

// One well-formed chunk: length, type, data, CRC of type and data.
function chunk(type: string, data: readonly number[] | Uint8Array = []): number[] {
  const body = Uint8Array.from([...ascii(type), ...data]);
  const out = new Uint8Array(body.length + 8);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  out.set(body, 4);
  view.setUint32(body.length + 4, zlibCrc32(body));
  return Array.from(out);
}

function physData(pixelsPerMetre: number, unit = 1): number[] {
  const data = new Uint8Array(9);
  const view = new DataView(data.buffer);
  view.setUint32(0, pixelsPerMetre);
  view.setUint32(4, pixelsPerMetre);
  data[8] = unit;
  return Array.from(data);
}

// A real 2 × 1 RGB image (red, blue), so that the rewritten file can be decoded again.
const header = chunk('IHDR', [0, 0, 0, 2, 0, 0, 0, 1, 8, 2, 0, 0, 0]);
const imageData = chunk('IDAT', deflateSync(Uint8Array.of(0, 255, 0, 0, 0, 0, 255)));
const end = chunk('IEND');
const png = (...chunks: number[][]) => Uint8Array.from([...signature, ...chunks.flat()]);

describe('crc32', () => {
  it('is the standard CRC-32', () => {
    expect(crc32(Uint8Array.from(ascii('123456789')))).toBe(0xcbf43926);
    expect(crc32(new Uint8Array(0))).toBe(0);
  });

  it('agrees with zlib on random bytes and on any part of them', () => {
    const random = seededRandom(17);
    for (let trial = 0; trial < 50; trial++) {
      const bytes = Uint8Array.from({ length: Math.floor(random() * 300) }, () => Math.floor(random() * 256));
      const start = Math.floor(random() * bytes.length);
      const stop = start + Math.floor(random() * (bytes.length - start + 1));
      expect(crc32(bytes)).toBe(zlibCrc32(bytes));
      expect(crc32(bytes, start, stop)).toBe(zlibCrc32(bytes.subarray(start, stop)));
    }
  });
});

describe('print sizes', () => {
  it('converts dots per inch to pixels a metre and a millimetre', () => {
    expect(pixelsPerMetre(300)).toBe(11811);
    expect(pixelsPerMetre(72)).toBe(2835);
    expect(dpiToPxPerMm(300)).toBe(11.811023622047244);
  });

  it.each([
    ['A4 portrait', 210, 297, 300, 2480, 3508],
    ['A4 landscape', 297, 210, 300, 3508, 2480],
    ['Letter portrait', 215.9, 279.4, 300, 2550, 3300],
    ['Letter landscape', 279.4, 215.9, 300, 3300, 2550],
    ['A4 at 150 dpi', 210, 297, 150, 1240, 1754],
  ])('gives %s its pixel size', (_case, widthMm, heightMm, dpi, width, height) => {
    expect(pagePixelSize(widthMm, heightMm, dpi)).toEqual({ width, height });
    if (dpi === 300) expect(pagePixelSize(widthMm, heightMm)).toEqual({ width, height });
  });
});

describe('makePhysChunk', () => {
  it('writes 300 dpi as 11811 pixels a metre on both axes, in metres, with its CRC', () => {
    expect(hex(makePhysChunk(11811))).toBe('00 00 00 09 70 48 59 73 00 00 2e 23 00 00 2e 23 01 78 a5 3f 76');
    expect(Array.from(makePhysChunk(2835))).toEqual(chunk('pHYs', physData(2835)));
  });
});

describe('readPngChunks', () => {
  it('walks the chunks up to IEND, reading lengths and types as they stand', () => {
    const file = png(header, chunk('tEXt', ascii('a=b')), imageData, end);
    const chunks = readPngChunks(file);
    expect(chunks.map(({ type, length }) => [type, length])).toEqual([
      ['IHDR', 13],
      ['tEXt', 3],
      ['IDAT', imageData.length - 12],
      ['IEND', 0],
    ]);
    expect(chunks[1]).toEqual({ type: 'tEXt', start: 33, end: 48, dataStart: 41, length: 3 });
    expect(chunks.at(-1)!.end).toBe(file.length);
  });

  it('reads from a view into a larger buffer, without looking at CRCs or past IEND', () => {
    const damaged = [...imageData];
    damaged[damaged.length - 1]! ^= 0xff;
    const bytes = Uint8Array.from([1, 2, 3, ...png(header, damaged, end), 0xff, 0xff, 0xff]);
    const chunks = readPngChunks(bytes.subarray(3));
    expect(chunks.map(({ type }) => type)).toEqual(['IHDR', 'IDAT', 'IEND']);
    expect(chunks[0]!.start).toBe(8);
  });

  it('accepts a file that ends right after a chunk without IEND', () => {
    expect(readPngChunks(png(header, imageData)).map(({ type }) => type)).toEqual(['IHDR', 'IDAT']);
  });

  // Read as a signed -1, this length would end the chunk 11 bytes on, right where an IEND stands.
  const hugeLength = [0xff, 0xff, 0xff, 0xff, ...ascii('IDAT'), 0, 0, 0, ...end];
  it.each([
    ['no bytes', [], 'Not a PNG file (bad signature).'],
    ['7 signature bytes', signature.slice(0, 7), 'Not a PNG file (bad signature).'],
    ['a wrong signature', [137, 80, 78, 71, 13, 10, 26, 0, ...header], 'Not a PNG file (bad signature).'],
    ['only the signature', signature, 'A PNG file must start with an IHDR chunk.'],
    ['a first chunk that is not IHDR', [...signature, ...imageData, ...header, ...end], 'A PNG file must start with an IHDR chunk.'],
    ['1 stray byte after the last chunk', [...signature, ...header, 0], 'Truncated PNG chunk.'],
    ['11 stray bytes after the last chunk', [...signature, ...header, ...end.slice(0, 11)], 'Truncated PNG chunk.'],
    ['data running past the end', [...signature, ...header, ...imageData.slice(0, -1)], 'Truncated PNG chunk.'],
    ['a length with the top bit set', [...signature, ...header, ...hugeLength], 'Truncated PNG chunk.'],
  ])('refuses %s', (_case, bytes, message) => {
    const call = () => readPngChunks(Uint8Array.from(bytes));
    expect(call).toThrow(RangeError);
    expect(call).toThrow(message);
  });
});

describe('setPngResolution', () => {
  const phys300 = chunk('pHYs', physData(11811));

  it('puts one pHYs right after IHDR, dropping every earlier one wherever it stood', () => {
    const tail = [0, 1, 2, 254, 255];
    const input = png(header, chunk('pHYs', physData(3780)), chunk('tEXt', ascii('k=v')), imageData, chunk('pHYs', physData(1, 0)), end);
    const output = setPngResolution(Uint8Array.from([...input, ...tail]));
    const text = chunk('tEXt', ascii('k=v'));
    expect(Array.from(output)).toEqual([...signature, ...header, ...phys300, ...text, ...imageData, ...end, ...tail]);
    expect(decodePng(output, 'output').rgba).toEqual(Uint8Array.of(255, 0, 0, 255, 0, 0, 255, 255));
  });

  it('adds the chunk to a file without one, at the dots per inch asked for', () => {
    expect(Array.from(setPngResolution(png(header, imageData, end), 72))).toEqual([
      ...signature,
      ...header,
      ...chunk('pHYs', physData(2835)),
      ...imageData,
      ...end,
    ]);
  });

  it('copies chunks with damaged CRCs as they are, and a file without IEND', () => {
    const damaged = [...imageData];
    damaged[damaged.length - 2]! ^= 0x55;
    expect(Array.from(setPngResolution(png(header, damaged)))).toEqual([...signature, ...header, ...phys300, ...damaged]);
  });

  it('refuses what is not a PNG file', () => {
    expect(() => setPngResolution(Uint8Array.of(1, 2, 3))).toThrow('Not a PNG file (bad signature).');
  });
});

// The browser's canvas and encoder, stubbed: what a failure leaves behind.
describe('renderPagePng failures', () => {
  afterEach(() => vi.unstubAllGlobals());
  const page: Page = { widthMm: 210, heightMm: 297, items: [] };

  function stubCanvas(context: object | null, blob: Blob | null) {
    const canvas = {
      width: 300,
      height: 150,
      getContext: () => context,
      toBlob: (callback: (blob: Blob | null) => void) => setTimeout(() => callback(blob), 0),
    };
    vi.stubGlobal('document', { createElement: () => canvas });
    return canvas;
  }

  it('fails without a 2D context, and empties the canvas', async () => {
    const canvas = stubCanvas(null, null);
    await expect(renderPagePng(page)).rejects.toThrow(new Error('No 2D context for a 2480×3508 canvas.'));
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
  });

  it('fails when the encoder yields nothing, naming the canvas size, and empties the canvas', async () => {
    const context = new Proxy({}, { get: () => () => undefined, set: () => true });
    const canvas = stubCanvas(context, null);
    await expect(renderPagePng({ ...page, widthMm: 215.9, heightMm: 279.4 })).rejects.toThrow(
      new Error('A 2550×3300 canvas could not be encoded.'),
    );
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
  });

  it('fails on bytes the encoder made that are not a PNG file, and empties the canvas', async () => {
    const context = new Proxy({}, { get: () => () => undefined, set: () => true });
    const canvas = stubCanvas(context, new Blob([Uint8Array.of(1, 2, 3)]));
    await expect(renderPagePng(page)).rejects.toThrow(new RangeError('Not a PNG file (bad signature).'));
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
  });
});
