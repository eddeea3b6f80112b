// The PNG reader against PNGs written here with every row filter, split image data and the
// failures it must name; a fixed-seed generator makes the samples.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { decodePng, readPng } from './png-read';

function chunk(type: string, body: Uint8Array): Buffer {
  const typed = Buffer.concat([Buffer.from(type, 'latin1'), body]);
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  typed.copy(out, 4);
  out.writeUInt32BE(crc32(typed), 8 + body.length);
  return out;
}

interface PngLayout {
  width: number;
  height: number;
  channels: 3 | 4;
  samples: Uint8Array;
  filters: number[];
  bitDepth?: number;
  colorType?: number;
  interlace?: number;
  idatPieces?: number;
}

// Applies each row's filter the way an encoder does, from the unfiltered samples.
function encodePng(layout: PngLayout): Buffer {
  const { width, height, channels, samples, filters } = layout;
  const stride = width * channels;
  const filtered = new Uint8Array(height * (stride + 1));
  for (let y = 0; y < height; y++) {
    const filter = filters[y % filters.length]!;
    filtered[y * (stride + 1)] = filter;
    for (let i = 0; i < stride; i++) {
      const at = (yy: number, ii: number) => (yy >= 0 && ii >= 0 ? samples[yy * stride + ii]! : 0);
      const x = at(y, i);
      const a = at(y, i - channels);
      const b = at(y - 1, i);
      const c = at(y - 1, i - channels);
      const p = a + b - c;
      const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
      const paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const predicted = [0, a, b, Math.floor((a + b) / 2), paeth][filter]!;
      filtered[y * (stride + 1) + 1 + i] = (x - predicted) & 0xff;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = layout.bitDepth ?? 8;
  header[9] = layout.colorType ?? (channels === 4 ? 6 : 2);
  header[12] = layout.interlace ?? 0;
  const compressed = deflateSync(filtered);
  const pieces = layout.idatPieces ?? 1;
  const size = Math.ceil(compressed.length / pieces);
  const idats = Array.from({ length: pieces }, (_, k) => chunk('IDAT', compressed.subarray(k * size, (k + 1) * size)));
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('tEXt', Buffer.from('Comment\0ignored', 'latin1')),
    ...idats,
    chunk('IEND', new Uint8Array(0)),
  ]);
}

function randomSamples(length: number, seed: number): Uint8Array {
  const out = new Uint8Array(length);
  let state = seed;
  for (let i = 0; i < length; i++) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    // Smooth runs with noise, so that every filter predicts something.
    out[i] = ((i % 7) * 30 + (state >>> 27)) & 0xff;
  }
  return out;
}

describe('decodePng', () => {
  it.each([
    { channels: 4 as const, filters: [0, 1, 2, 3, 4], width: 17, height: 11, idatPieces: 1 },
    { channels: 3 as const, filters: [4, 3, 2, 1, 0], width: 13, height: 9, idatPieces: 3 },
    { channels: 3 as const, filters: [1], width: 1, height: 1, idatPieces: 1 },
    { channels: 4 as const, filters: [4], width: 1, height: 6, idatPieces: 2 },
    { channels: 4 as const, filters: [3, 4], width: 40, height: 2, idatPieces: 5 },
  ])('reads $channels channels with filters $filters at $width × $height', (layout) => {
    for (let seed = 1; seed <= 3; seed++) {
      const samples = randomSamples(layout.width * layout.height * layout.channels, seed);
      const image = decodePng(encodePng({ ...layout, samples }), 'test.png');
      expect([image.width, image.height]).toEqual([layout.width, layout.height]);
      const expected = new Uint8Array(4 * layout.width * layout.height);
      for (let p = 0; p < layout.width * layout.height; p++) {
        for (let k = 0; k < 3; k++) expected[4 * p + k] = samples[layout.channels * p + k]!;
        expected[4 * p + 3] = layout.channels === 4 ? samples[4 * p + 3]! : 255;
      }
      expect(image.rgba).toEqual(expected);
    }
  });

  const base = { width: 4, height: 3, channels: 3 as const, samples: new Uint8Array(36), filters: [0] };
  const notRgb = 'test.png is not an 8-bit RGB or RGBA PNG';
  it.each([
    { name: 'a palette image', png: encodePng({ ...base, colorType: 3 }), message: notRgb },
    { name: 'grey samples', png: encodePng({ ...base, colorType: 0 }), message: notRgb },
    { name: '16-bit samples', png: encodePng({ ...base, bitDepth: 16 }), message: notRgb },
    {
      name: 'an interlaced image',
      png: encodePng({ ...base, interlace: 1 }),
      message: 'test.png is interlaced; only non-interlaced PNGs are read',
    },
    { name: 'another format', png: Buffer.from('GIF89a....'), message: 'invalid PNG: not a PNG file' },
    { name: 'a damaged chunk', png: damaged(encodePng(base), 45), message: 'invalid PNG: CRC error in chunk tEXt' },
    { name: 'a cut file', png: encodePng(base).subarray(0, 70), message: 'invalid PNG: the file ends inside chunk IDAT' },
    {
      name: 'an unknown filter',
      png: encodePng({ ...base, filters: [5] }),
      message: 'invalid PNG: unknown filter type 5 in row 0',
    },
  ])('names $name', ({ png, message }) => {
    expect(() => decodePng(png, 'test.png')).toThrow(message);
  });

  it('names a file that cannot be opened', () => {
    const missing = join(mkdtempSync(join(tmpdir(), 'png-read-')), 'missing.png');
    expect(() => readPng(missing)).toThrow(`cannot open ${missing}`);
    writeFileSync(missing, encodePng({ ...base, samples: randomSamples(36, 9) }));
    expect(readPng(missing).rgba.length).toBe(48);
  });
});

function damaged(png: Buffer, at: number): Buffer {
  const copy = Buffer.from(png);
  copy[at]! ^= 0xff;
  return copy;
}
