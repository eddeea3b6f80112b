// A grid of pixels: row-major 8-bit RGBA samples, four bytes a pixel. The page makes it from the
// source image; the pipeline reads it (and ignores alpha).
export interface PixelGrid {
  readonly width: number;
  readonly height: number;
  readonly data: Uint8ClampedArray<ArrayBuffer> | Uint8Array<ArrayBuffer>;
}
