// Turns the data of a start message into the pipeline's request. The page guarantees sizes
// and samples; these checks keep a message that breaks the guarantee from reading past them.
import { gridSizeMessage, gridTooLargeMessage, pixelBufferMessage, pxPerMmMessage } from './error-texts';
import type { PipelineRequest } from './wasm-pipeline';

// Pixel indices are 32-bit signed integers throughout the pipeline.
const maxPixels = 2 ** 31 - 1;

function isGridSize(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 0;
}

export function readStartMessage(data: unknown): PipelineRequest {
  const { width, height, pixels, maxColors, detail, pxPerMm } = Object(data) as Record<string, unknown>;
  if (!isGridSize(width) || !isGridSize(height)) throw new RangeError(gridSizeMessage);
  if (width > maxPixels || height > maxPixels || width * height > maxPixels) {
    throw new RangeError(gridTooLargeMessage);
  }
  // At most 4 × (2^31 - 1): exact in a double.
  const bytesNeeded = 4 * width * height;
  if (!(pixels instanceof Uint8Array || pixels instanceof Uint8ClampedArray) || pixels.length < bytesNeeded) {
    throw new RangeError(pixelBufferMessage);
  }
  if (pxPerMm !== undefined && typeof pxPerMm !== 'number') throw new RangeError(pxPerMmMessage);
  // Values that are not numbers go on as NaN, so that the pipeline's own checks reject them;
  // the detail level's error quotes the value as it was sent.
  return {
    width,
    height,
    // A view of a detached buffer has no bytes, and cutting or copying it fails: a grid without
    // pixels gets a fresh empty view.
    pixels: bytesNeeded === 0 ? new Uint8Array(0) : pixels.subarray(0, bytesNeeded),
    maxColors: typeof maxColors === 'number' ? maxColors : NaN,
    detail: typeof detail === 'number' ? detail : NaN,
    detailText: typeof detail === 'number' ? null : textOf(detail),
    pxPerMm: pxPerMm ?? 5,
  };
}

// A value as text, like String(value); a value whose own conversion fails (a throwing toString,
// an object without a prototype) gets its plain object tag instead, so the text stays fixed.
export function textOf(value: unknown): string {
  try {
    return String(value);
  } catch {
    // Taken below.
  }
  try {
    return Object.prototype.toString.call(value);
  } catch {
    return '[object Object]';
  }
}
