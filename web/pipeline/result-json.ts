// A result as the page's JSON.stringify writes it: typed arrays as plain arrays, fields in
// record order. The native tools write the same bytes, so the two builds compare as text.
import type { ContourSet, Puzzle } from '../shared/puzzle';

// JSON.stringify's replacer for it: typed arrays as plain arrays.
export function plainArrays(_key: string, value: unknown): unknown {
  return ArrayBuffer.isView(value) ? Array.from(value as Uint8Array) : value;
}

export function resultJson(build: { readonly puzzle: Puzzle; readonly contours: ContourSet }): string {
  return JSON.stringify({ puzzle: build.puzzle, contours: build.contours }, plainArrays);
}
