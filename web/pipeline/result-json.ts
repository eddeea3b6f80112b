// A result as the page's JSON.stringify writes it: typed arrays as plain arrays, fields in
// record order. The native tools write the same bytes, so the two builds compare as text.
import type { ContourSet, Puzzle } from '../shared/puzzle';

export function resultJson(build: { readonly puzzle: Puzzle; readonly contours: ContourSet }): string {
  return JSON.stringify({ puzzle: build.puzzle, contours: build.contours }, (_key, value: unknown) =>
    ArrayBuffer.isView(value) ? Array.from(value as Uint8Array) : value,
  );
}
