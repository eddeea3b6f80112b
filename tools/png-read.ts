// Reads an 8-bit RGB or RGBA, non-interlaced PNG into RGBA samples, for the Node.js tools
// that feed the WebAssembly pipeline the same grids as the native tools' libpng reader.
import { readFileSync } from 'node:fs';
import { crc32, inflateSync } from 'node:zlib';

export interface RgbaImage {
  readonly width: number;
  readonly height: number;
  readonly rgba: Uint8Array<ArrayBuffer>;
}

const signature = [137, 80, 78, 71, 13, 10, 26, 10];

class PngError extends Error {}

function invalid(reason: string): never {
  throw new PngError(`invalid PNG: ${reason}`);
}

// `name` stands for the file in the messages.
export function decodePng(bytes: Uint8Array, name: string): RgbaImage {
  if (bytes.length < 8 || signature.some((value, i) => bytes[i] !== value)) invalid('not a PNG file');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let header: { width: number; height: number; bitDepth: number; colorType: number; interlace: number } | undefined;
  const data: Uint8Array[] = [];
  let offset = 8;
  let ended = false;
  while (!ended) {
    if (offset + 8 > bytes.length) invalid('the file ends before its IEND chunk');
    const length = view.getUint32(offset);
    const type = String.fromCharCode(...bytes.subarray(offset + 4, offset + 8));
    if (offset + 12 + length > bytes.length) invalid(`the file ends inside chunk ${type}`);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (crc32(bytes.subarray(offset + 4, offset + 8 + length)) !== view.getUint32(offset + 8 + length)) {
      invalid(`CRC error in chunk ${type}`);
    }
    offset += 12 + length;
    if (type === 'IHDR') {
      if (length !== 13) invalid('bad IHDR length');
      const fields = new DataView(body.buffer, body.byteOffset, 13);
      header = {
        width: fields.getUint32(0),
        height: fields.getUint32(4),
        bitDepth: body[8] as number,
        colorType: body[9] as number,
        interlace: body[12] as number,
      };
      if (body[10] !== 0 || body[11] !== 0) invalid('unknown compression or filter method');
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      ended = true;
    } else if (!header) {
      invalid('missing IHDR');
    }
  }
  if (!header) invalid('missing IHDR');
  const { width, height, bitDepth, colorType, interlace } = header;
  if (bitDepth !== 8 || (colorType !== 2 && colorType !== 6)) {
    throw new PngError(`${name} is not an 8-bit RGB or RGBA PNG`);
  }
  if (interlace !== 0) throw new PngError(`${name} is interlaced; only non-interlaced PNGs are read`);
  if (width === 0 || height === 0) invalid('image size is zero');

  let raw: Uint8Array;
  try {
    raw = inflateSync(Buffer.concat(data));
  } catch (error) {
    invalid(`bad compressed data (${(error as Error).message})`);
  }
  const channels = colorType === 6 ? 4 : 3;
  const stride = width * channels;
  if (raw.length < height * (stride + 1)) invalid('not enough image data');
  const rows = unfilter(raw, width, height, channels);

  const rgba = new Uint8Array(4 * width * height);
  for (let pixel = 0, source = 0; pixel < width * height; pixel++, source += channels) {
    rgba[4 * pixel] = rows[source] as number;
    rgba[4 * pixel + 1] = rows[source + 1] as number;
    rgba[4 * pixel + 2] = rows[source + 2] as number;
    rgba[4 * pixel + 3] = channels === 4 ? (rows[source + 3] as number) : 255;
  }
  return { width, height, rgba };
}

// Undoes the five row filters; each row predicts from the reconstructed row above and the
// reconstructed byte `channels` back, as the filters were applied.
function unfilter(raw: Uint8Array, width: number, height: number, channels: number): Uint8Array {
  const stride = width * channels;
  const out = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = y * stride;
    const above = row - stride;
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? (out[row + i - channels] as number) : 0;
      const b = y > 0 ? (out[above + i] as number) : 0;
      const c = y > 0 && i >= channels ? (out[above + i - channels] as number) : 0;
      const x = line[i] as number;
      let predicted: number;
      switch (filter) {
        case 0:
          predicted = 0;
          break;
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) >>> 1;
          break;
        case 4: {
          const p = a + b - c;
          const pa = Math.abs(p - a);
          const pb = Math.abs(p - b);
          const pc = Math.abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          invalid(`unknown filter type ${filter} in row ${y}`);
      }
      out[row + i] = (x + predicted) & 0xff;
    }
  }
  return out;
}

export function readPng(path: string): RgbaImage {
  let bytes: Uint8Array;
  try {
    bytes = readFileSync(path);
  } catch {
    throw new PngError(`cannot open ${path}`);
  }
  return decodePng(bytes, path);
}
