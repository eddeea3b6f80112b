// Scales the source image's opaque pixels to the page layout's grid, the pipeline's input.
// Separable: a horizontal pass into a 32-bit float intermediate, then a vertical pass; each
// axis averages when it shrinks and interpolates linearly when it grows. Every sum runs in
// the order written here, which fixes the last bit of each byte.
import type { PageLayout } from '../pages/layout';
import type { PixelGrid } from '../shared/pixel-grid';
import type { SourceImage } from './intake';

// One axis: output index i is the sum over k < count[i] of
// weights[offset[i] + k] × source sample (first[i] + k).
export interface ResampleWeights {
  readonly first: Int32Array<ArrayBuffer>;
  readonly count: Int32Array<ArrayBuffer>;
  readonly offset: Int32Array<ArrayBuffer>;
  readonly weights: Float64Array<ArrayBuffer>;
}

// Area averaging, outputSize ≤ sourceSize: each output pixel covers n = S ÷ D source pixels,
// and each source pixel weighs the share of that span it covers. The span ends are i × n and
// (i + 1) × n, rounded as they fall: where one misses a whole number, the neighbouring source
// pixel gets a weight near 0, and it stays.
export function boxWeights(sourceSize: number, outputSize: number): ResampleWeights {
  const n = sourceSize / outputSize;
  const first = new Int32Array(outputSize);
  const count = new Int32Array(outputSize);
  const offset = new Int32Array(outputSize);
  let total = 0;
  for (let i = 0; i < outputSize; i++) {
    const start = i * n;
    const end = Math.min(sourceSize, (i + 1) * n);
    const from = Math.floor(start);
    const last = Math.min(sourceSize - 1, Math.ceil(end) - 1);
    first[i] = from;
    count[i] = last - from + 1;
    offset[i] = total;
    total += last - from + 1;
  }
  const weights = new Float64Array(total);
  for (let i = 0; i < outputSize; i++) {
    const start = i * n;
    const end = Math.min(sourceSize, (i + 1) * n);
    const from = first[i]!;
    const base = offset[i]!;
    for (let k = 0; k < count[i]!; k++) {
      const j = from + k;
      weights[base + k] = (Math.min(end, j + 1) - Math.max(start, j)) / (end - start);
    }
  }
  return { first, count, offset, weights };
}

// Linear interpolation, outputSize > sourceSize, with pixel centres aligned; the outermost
// output pixels copy the edge pixels. Two slots an output index; a single tap leaves its
// second slot 0.
export function bilinearWeights(sourceSize: number, outputSize: number): ResampleWeights {
  const n = sourceSize / outputSize;
  const first = new Int32Array(outputSize);
  const count = new Int32Array(outputSize);
  const offset = new Int32Array(outputSize);
  const weights = new Float64Array(2 * outputSize);
  for (let i = 0; i < outputSize; i++) {
    const x = Math.min(sourceSize - 1, Math.max(0, (i + 0.5) * n - 0.5));
    const from = Math.min(sourceSize - 1, Math.floor(x));
    const f = x - from;
    first[i] = from;
    offset[i] = 2 * i;
    if (from + 1 < sourceSize) {
      count[i] = 2;
      weights[2 * i] = 1 - f;
      weights[2 * i + 1] = f;
    } else {
      count[i] = 1;
      weights[2 * i] = 1;
    }
  }
  return { first, count, offset, weights };
}

export function resampleWeights(sourceSize: number, outputSize: number): ResampleWeights {
  return outputSize <= sourceSize ? boxWeights(sourceSize, outputSize) : bilinearWeights(sourceSize, outputSize);
}

const isPositiveInteger = (value: number): boolean => Number.isInteger(value) && value > 0;

// Always a new buffer, also at equal sizes: the grid is transferred to the worker, and
// handing over the source's own buffer would empty it for the next run.
export function resampleImage(grid: PixelGrid, outputWidth: number, outputHeight: number): PixelGrid {
  if (!isPositiveInteger(outputWidth) || !isPositiveInteger(outputHeight)) {
    throw new RangeError('The output size must be positive integers.');
  }
  const { width, height, data } = grid;
  const across = resampleWeights(width, outputWidth);
  const down = resampleWeights(height, outputHeight);

  // Horizontal pass: each output column's four channels summed in 64 bits over its taps,
  // then stored as 32-bit floats.
  const rowFloats = 4 * outputWidth;
  const intermediate = new Float32Array(rowFloats * height);
  const { first: hFirst, count: hCount, offset: hOffset, weights: hWeights } = across;
  for (let y = 0; y < height; y++) {
    const sourceRow = 4 * width * y;
    let out = rowFloats * y;
    for (let i = 0; i < outputWidth; i++) {
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      let tap = hOffset[i]!;
      const taps = tap + hCount[i]!;
      let s = sourceRow + 4 * hFirst[i]!;
      for (; tap < taps; tap++, s += 4) {
        const w = hWeights[tap]!;
        r += w * data[s]!;
        g += w * data[s + 1]!;
        b += w * data[s + 2]!;
        a += w * data[s + 3]!;
      }
      intermediate[out++] = r;
      intermediate[out++] = g;
      intermediate[out++] = b;
      intermediate[out++] = a;
    }
  }

  // Vertical pass: one 64-bit row accumulator, each row rounded (halves up) and clamped.
  const output = new Uint8ClampedArray(rowFloats * outputHeight);
  const accumulator = new Float64Array(rowFloats);
  const { first: vFirst, count: vCount, offset: vOffset, weights: vWeights } = down;
  for (let o = 0; o < outputHeight; o++) {
    accumulator.fill(0);
    const taps = vOffset[o]! + vCount[o]!;
    let row = rowFloats * vFirst[o]!;
    for (let tap = vOffset[o]!; tap < taps; tap++, row += rowFloats) {
      const w = vWeights[tap]!;
      for (let e = 0; e < rowFloats; e++) accumulator[e]! += w * intermediate[row + e]!;
    }
    const outRow = rowFloats * o;
    for (let e = 0; e < rowFloats; e++) {
      output[outRow + e] = Math.min(255, Math.max(0, Math.round(accumulator[e]!)));
    }
  }
  return { width: outputWidth, height: outputHeight, data: output };
}

// The grid comes from the working canvas (at most 4096 pixels long), the layout from the
// image's natural size.
export function resampleToGrid(source: SourceImage, layout: PageLayout): PixelGrid {
  return resampleImage(source.opaque, layout.gridWidth, layout.gridHeight);
}
