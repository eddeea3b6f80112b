import { describe, expect, it } from 'vitest';
import type { PixelGrid } from '../shared/pixel-grid';
import type { ResampleWeights } from './resample';
import { bilinearWeights, boxWeights, resampleImage, resampleWeights } from './resample';

// A fixed-seed generator, so that a failing random case reproduces.
function generator(seed: number): (limit: number) => number {
  let state = seed >>> 0;
  return (limit) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return Math.floor((state / 2 ** 32) * limit);
  };
}

function randomGrid(width: number, height: number, next: (limit: number) => number): PixelGrid {
  const data = new Uint8ClampedArray(4 * width * height);
  for (let i = 0; i < data.length; i++) data[i] = next(256);
  return { width, height, data };
}

// Each value repeated in all four channels, alpha included.
function grayGrid(width: number, height: number, values: readonly number[]): PixelGrid {
  return { width, height, data: Uint8ClampedArray.from(values.flatMap((value) => [value, value, value, value])) };
}

const channel0 = (grid: PixelGrid): number[] => Array.from(grid.data.filter((_, i) => i % 4 === 0));

// An axis's taps as [source index, weight] lists, one list an output index.
function taps(weights: ResampleWeights): [number, number][][] {
  return Array.from(weights.first, (first, i) =>
    Array.from({ length: weights.count[i]! }, (_, k): [number, number] => [
      first + k,
      weights.weights[weights.offset[i]! + k]!,
    ]),
  );
}

// The resampled image written per output sample: the vertical taps over the horizontal taps'
// 64-bit sums, each stored as a 32-bit float first.
function referenceResample(grid: PixelGrid, outputWidth: number, outputHeight: number): Uint8Array {
  const across = taps(resampleWeights(grid.width, outputWidth));
  const down = taps(resampleWeights(grid.height, outputHeight));
  const output = new Uint8Array(4 * outputWidth * outputHeight);
  for (let y = 0; y < outputHeight; y++) {
    for (let x = 0; x < outputWidth; x++) {
      for (let c = 0; c < 4; c++) {
        let sum = 0;
        for (const [row, weightDown] of down[y]!) {
          let rowSum = 0;
          for (const [column, weightAcross] of across[x]!) {
            rowSum += weightAcross * grid.data[4 * (row * grid.width + column) + c]!;
          }
          sum += weightDown * Math.fround(rowSum);
        }
        output[4 * (y * outputWidth + x) + c] = Math.min(255, Math.max(0, Math.round(sum)));
      }
    }
  }
  return output;
}

describe('boxWeights', () => {
  it('averages 5 pixels into 2, the middle pixel shared', () => {
    expect(taps(boxWeights(5, 2))).toEqual([
      [
        [0, 0.4],
        [1, 0.4],
        [2, 0.2],
      ],
      [
        [2, 0.2],
        [3, 0.4],
        [4, 0.4],
      ],
    ]);
  });

  it('copies each pixel at equal sizes', () => {
    expect(taps(boxWeights(4, 4))).toEqual([[[0, 1]], [[1, 1]], [[2, 1]], [[3, 1]]]);
  });

  // 11 × (30 ÷ 22) comes out as 14.999999999999998 and 20 × (36 ÷ 28) ends at
  // 27.000000000000004; i × S ÷ D would give 15 and 27 exactly and drop the extra pixel.
  it.each([
    [30, 22, 11, 0, 14],
    [36, 28, 20, -1, 27],
  ])('keeps the near-zero tap of %i to %i where a span end misses a whole number', (source, output, i, at, pixel) => {
    const [j, weight] = taps(boxWeights(source, output))[i]!.at(at)!;
    expect(j).toBe(pixel);
    expect(weight).toBeGreaterThan(0);
    expect(weight).toBeLessThan(1e-14);
  });

  // Against exact coverage on random sizes: every tap lies inside the source, the weights are
  // the covered shares (within rounding), a tap that covers nothing weighs almost nothing, the
  // taps of one output sum to 1, and the offsets run on without gaps.
  it('matches the covered shares on random sizes', () => {
    const next = generator(7);
    const faults: string[] = [];
    for (let trial = 0; trial < 300; trial++) {
      const sourceSize = 1 + next(300);
      const outputSize = 1 + next(sourceSize);
      const weights = boxWeights(sourceSize, outputSize);
      let expectedOffset = 0;
      taps(weights).forEach((list, i) => {
        const where = `${sourceSize} to ${outputSize}, output ${i}`;
        if (weights.offset[i] !== expectedOffset) faults.push(`${where}: offset ${weights.offset[i]}`);
        expectedOffset += list.length;
        const start = (i * sourceSize) / outputSize;
        const end = ((i + 1) * sourceSize) / outputSize;
        let sum = 0;
        for (const [j, weight] of list) {
          const covered = Math.max(0, Math.min(end, j + 1) - Math.max(start, j)) / (end - start);
          if (j < 0 || j >= sourceSize || !(Math.abs(weight - covered) < 1e-12)) {
            faults.push(`${where}: pixel ${j} weighs ${weight}, covers ${covered}`);
          }
          sum += weight;
        }
        if (!(Math.abs(sum - 1) < 1e-12)) faults.push(`${where}: weights sum to ${sum}`);
      });
      if (weights.weights.length !== expectedOffset) faults.push(`${sourceSize} to ${outputSize}: length`);
    }
    expect(faults).toEqual([]);
  });
});

describe('bilinearWeights', () => {
  // The first output's centre clamps to pixel 0 and keeps its second tap, weighing 0.
  it('interpolates 2 pixels to 4, the outermost copying the edges', () => {
    const weights = bilinearWeights(2, 4);
    expect(taps(weights)).toEqual([
      [
        [0, 1],
        [1, 0],
      ],
      [
        [0, 0.75],
        [1, 0.25],
      ],
      [
        [0, 0.25],
        [1, 0.75],
      ],
      [[1, 1]],
    ]);
    expect(Array.from(weights.offset)).toEqual([0, 2, 4, 6]);
    expect(Array.from(weights.weights)).toEqual([1, 0, 0.75, 0.25, 0.25, 0.75, 1, 0]);
  });

  it('repeats a single pixel', () => {
    expect(taps(bilinearWeights(1, 3))).toEqual([[[0, 1]], [[0, 1]], [[0, 1]]]);
  });

  it('places each output centre between its two taps on random sizes', () => {
    const next = generator(11);
    const faults: string[] = [];
    for (let trial = 0; trial < 300; trial++) {
      const sourceSize = 1 + next(100);
      const outputSize = sourceSize + 1 + next(300);
      taps(bilinearWeights(sourceSize, outputSize)).forEach((list, i) => {
        const centre = Math.min(sourceSize - 1, Math.max(0, ((i + 0.5) * sourceSize) / outputSize - 0.5));
        const position = list.reduce((sum, [j, weight]) => sum + j * weight, 0);
        const sum = list.reduce((total, [, weight]) => total + weight, 0);
        const inside = list.every(([j, weight]) => j >= 0 && j < sourceSize && weight >= 0);
        if (!(Math.abs(position - centre) < 1e-9) || !(Math.abs(sum - 1) < 1e-15) || !inside) {
          faults.push(`${sourceSize} to ${outputSize}, output ${i}: ${JSON.stringify(list)}`);
        }
      });
    }
    expect(faults).toEqual([]);
  });
});

describe('resampleWeights', () => {
  it('averages down to and including equal sizes, interpolates above', () => {
    expect(resampleWeights(5, 5)).toEqual(boxWeights(5, 5));
    expect(resampleWeights(5, 2)).toEqual(boxWeights(5, 2));
    expect(resampleWeights(5, 6)).toEqual(bilinearWeights(5, 6));
  });
});

describe('resampleImage', () => {
  // The row sums 110.49999999999999, which as a 32-bit float is 110.5 and rounds up; as a
  // column the same sum stays in 64 bits and rounds down.
  it.each([
    ['a row', 4, 1, 3, 1, [111, 142, 155]],
    ['a column', 1, 4, 1, 3, [110, 142, 155]],
  ])('shrinks %s with the horizontal pass first', (_, width, height, outputWidth, outputHeight, expected) => {
    const grid = grayGrid(width, height, [65, 247, 37, 194]);
    const output = resampleImage(grid, outputWidth, outputHeight);
    expect(output).toMatchObject({ width: outputWidth, height: outputHeight });
    expect(Array.from(output.data)).toEqual(expected.flatMap((value) => [value, value, value, value]));
  });

  // A typed array that halves to even or truncates would give 0 and 2.
  it('rounds halves up', () => {
    expect(channel0(resampleImage(grayGrid(4, 1, [0, 1, 2, 3]), 2, 1))).toEqual([1, 3]);
  });

  it('copies every byte at equal sizes into a new buffer that can move away', () => {
    const grid = randomGrid(7, 5, generator(3));
    const before = Uint8Array.from(grid.data);
    const output = resampleImage(grid, 7, 5);
    expect(output.data.buffer).not.toBe(grid.data.buffer);
    expect(Uint8Array.from(output.data)).toEqual(before);
    structuredClone(output.data, { transfer: [output.data.buffer] });
    expect(output.data.byteLength).toBe(0);
    expect(Uint8Array.from(grid.data)).toEqual(before);
  });

  it('repeats one pixel', () => {
    const grid = { width: 1, height: 1, data: Uint8ClampedArray.of(10, 20, 30, 40) };
    expect(Array.from(resampleImage(grid, 3, 2).data)).toEqual(Array(6).fill([10, 20, 30, 40]).flat());
  });

  it('keeps a flat image flat however it is scaled', () => {
    const grid = grayGrid(13, 9, Array(13 * 9).fill(77));
    for (const [width, height] of [
      [5, 20],
      [31, 2],
      [13, 9],
      [1, 1],
    ] as const) {
      expect(new Set(resampleImage(grid, width, height).data)).toEqual(new Set([77]));
    }
  });

  it('matches the sample-by-sample reference on random grids, each axis shrunk or grown', () => {
    const next = generator(5);
    for (let trial = 0; trial < 60; trial++) {
      const grid = randomGrid(1 + next(24), 1 + next(24), next);
      const outputWidth = 1 + next(40);
      const outputHeight = 1 + next(40);
      const output = resampleImage(grid, outputWidth, outputHeight);
      expect(output.data.length).toBe(4 * outputWidth * outputHeight);
      expect(Uint8Array.from(output.data)).toEqual(referenceResample(grid, outputWidth, outputHeight));
    }
  });

  it.each([
    [0, 1],
    [1, 0],
    [-2, 3],
    [2.5, 3],
    [3, Number.NaN],
    [Number.POSITIVE_INFINITY, 3],
  ])('refuses an output of %s × %s', (width, height) => {
    expect(() => resampleImage(grayGrid(2, 2, [1, 2, 3, 4]), width, height)).toThrow(
      new RangeError('The output size must be positive integers.'),
    );
  });
});
