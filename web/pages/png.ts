// A page as a PNG at 300 dots per inch: drawn on a canvas of the page's size in pixels, encoded
// by the platform, then given one pHYs chunk so that the image prints at the paper's size.
import { renderPage } from './canvas';
import { mmPerInch } from './layout';
import type { Page } from './page-model';

export const pngSignature: readonly number[] = [137, 80, 78, 71, 13, 10, 26, 10];
export const metresPerInch = 0.0254;
export const physDataLength = 9;
/** The length, type and CRC fields around a chunk's data. */
export const chunkOverhead = 12;
export const pngBackground = '#ffffff';

export const badSignatureMessage = 'Not a PNG file (bad signature).';
export const truncatedChunkMessage = 'Truncated PNG chunk.';
export const missingHeaderMessage = 'A PNG file must start with an IHDR chunk.';

// The reflected CRC-32 of the PNG standard (polynomial EDB88320), a byte at a time.
const crc32Table = (() => {
  const table = new Uint32Array(256);
  for (let t = 0; t < 256; t++) {
    let value = t;
    for (let shift = 0; shift < 8; shift++) value = value & 1 ? (value >>> 1) ^ 0xedb88320 : value >>> 1;
    table[t] = value;
  }
  return table;
})();

export function crc32(bytes: Uint8Array, start = 0, end = bytes.length): number {
  let value = 0xffffffff;
  for (let i = start; i < end; i++) value = crc32Table[(value ^ bytes[i]!) & 255]! ^ (value >>> 8);
  return (value ^ 0xffffffff) >>> 0;
}

export function pixelsPerMetre(dpi: number): number {
  return Math.round(dpi / metresPerInch);
}

export function dpiToPxPerMm(dpi: number): number {
  return dpi / mmPerInch;
}

/** A4 portrait at 300 dpi is 2480 × 3508, Letter 2550 × 3300. */
export function pagePixelSize(widthMm: number, heightMm: number, dpi = 300): { readonly width: number; readonly height: number } {
  const pxPerMm = dpiToPxPerMm(dpi);
  return { width: Math.round(widthMm * pxPerMm), height: Math.round(heightMm * pxPerMm) };
}

export interface PngChunk {
  /** The four type bytes, each as one character. */
  readonly type: string;
  /** Offset of the length field. */
  readonly start: number;
  /** Offset just after the CRC. */
  readonly end: number;
  readonly dataStart: number;
  readonly length: number;
}

// CRCs are not checked: the chunks are only copied, and a damaged one is the reader's concern.
export function readPngChunks(bytes: Uint8Array): PngChunk[] {
  if (bytes.length < pngSignature.length || pngSignature.some((value, i) => bytes[i] !== value)) {
    throw new RangeError(badSignatureMessage);
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const chunks: PngChunk[] = [];
  let pos = pngSignature.length;
  while (pos < bytes.length) {
    if (bytes.length - pos < chunkOverhead) throw new RangeError(truncatedChunkMessage);
    const length = view.getUint32(pos);
    const end = pos + chunkOverhead + length;
    if (end > bytes.length) throw new RangeError(truncatedChunkMessage);
    const type = String.fromCharCode(bytes[pos + 4]!, bytes[pos + 5]!, bytes[pos + 6]!, bytes[pos + 7]!);
    chunks.push({ type, start: pos, end, dataStart: pos + 8, length });
    pos = end;
    if (type === 'IEND') break;
  }
  if (chunks.length === 0 || chunks[0]!.type !== 'IHDR') throw new RangeError(missingHeaderMessage);
  return chunks;
}

export function makePhysChunk(pixelsPerMetre: number): Uint8Array<ArrayBuffer> {
  const chunk = new Uint8Array(chunkOverhead + physDataLength);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, physDataLength);
  chunk.set([112, 72, 89, 115], 4);
  view.setUint32(8, pixelsPerMetre);
  view.setUint32(12, pixelsPerMetre);
  chunk[16] = 1;
  view.setUint32(17, crc32(chunk, 4, 17));
  return chunk;
}

/** The same PNG with exactly one pHYs chunk, right after IHDR; bytes after IEND kept as they are. */
export function setPngResolution(bytes: Uint8Array, dpi = 300): Uint8Array<ArrayBuffer> {
  const chunks = readPngChunks(bytes);
  const phys = makePhysChunk(pixelsPerMetre(dpi));
  const kept = chunks.filter((chunk) => chunk.type !== 'pHYs');
  const trailing = bytes.subarray(chunks[chunks.length - 1]!.end);
  let size = pngSignature.length + phys.length + trailing.length;
  for (const chunk of kept) size += chunk.end - chunk.start;

  const output = new Uint8Array(size);
  output.set(pngSignature);
  let pos = pngSignature.length;
  kept.forEach((chunk, i) => {
    output.set(bytes.subarray(chunk.start, chunk.end), pos);
    pos += chunk.end - chunk.start;
    if (i === 0) {
      output.set(phys, pos);
      pos += phys.length;
    }
  });
  output.set(trailing, pos);
  return output;
}

export function canvasToPngBlob(canvas: HTMLCanvasElement): Promise<Blob> {
  const { width, height } = canvas;
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => {
      if (blob) resolve(blob);
      else reject(new Error(`A ${width}×${height} canvas could not be encoded.`));
    }, 'image/png');
  });
}

// One page-sized canvas at a time (8.7 million pixels for A4), emptied as soon as the call
// ends, also on failure, so that its memory goes back at once.
export async function renderPagePng(page: Page, dpi = 300): Promise<Uint8Array<ArrayBuffer>> {
  const { width, height } = pagePixelSize(page.widthMm, page.heightMm, dpi);
  const canvas = document.createElement('canvas');
  try {
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error(`No 2D context for a ${width}×${height} canvas.`);
    context.fillStyle = pngBackground;
    context.fillRect(0, 0, width, height);
    renderPage(context, page, { pxPerMm: dpiToPxPerMm(dpi), background: null });
    const blob = await canvasToPngBlob(canvas);
    return setPngResolution(new Uint8Array(await blob.arrayBuffer()), dpi);
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}
