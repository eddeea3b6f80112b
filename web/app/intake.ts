// Image intake: the bytes of an opened or dropped file become a SourceImage. JPEG, PNG and
// WebP only, recognised by signature; decoded upright (the file's orientation applied),
// checked for size and shape, drawn on a working canvas at most 4096 pixels long and read
// back flattened on white. ImageOpener lets only the newest of several opens report.
import { isLargeEnough, isPrintableAspect } from '../pages/layout';
import type { PixelGrid } from '../shared/pixel-grid';
import type { ImageFile } from './platform';

export type ImageErrorKind = 'unreadable' | 'too-small' | 'too-elongated';

export const imageErrorMessages: Readonly<Record<ImageErrorKind, string>> = {
  unreadable: 'The image cannot be decoded.',
  'too-small': 'The image is too small.',
  'too-elongated': 'The image is too elongated to print.',
};

export class ImageError extends Error {
  override readonly name = 'ImageError';
  readonly kind: ImageErrorKind;

  // Without a cause the error has no cause property at all.
  constructor(kind: ImageErrorKind, options?: { readonly cause: unknown }) {
    super(imageErrorMessages[kind], options);
    this.kind = kind;
  }
}

export interface SourceImage {
  // The natural size, orientation applied: the page layout is computed from it.
  readonly width: number;
  readonly height: number;
  readonly canvas: HTMLCanvasElement;
  readonly opaque: PixelGrid;
}

// A decoded image lives only inside loadSourceImage; release closes the bitmap or revokes the
// object URL that the image element reads.
interface DecodedImage {
  readonly image: ImageBitmap | HTMLImageElement;
  readonly width: number;
  readonly height: number;
  release(): void;
}

export const whiteRgb = [255, 255, 255] as const;
export const maxDecodeSide = 4096;

const startsWith = (bytes: Uint8Array, at: number, signature: readonly number[]): boolean =>
  bytes.length >= at + signature.length && signature.every((byte, i) => bytes[at + i] === byte);

const jpegSignature = [0xff, 0xd8, 0xff];
const pngSignature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const riff = [0x52, 0x49, 0x46, 0x46];
const webp = [0x57, 0x45, 0x42, 0x50];

// Other formats are refused even where the platform could decode them.
export function hasImageSignature(head: Uint8Array): boolean {
  return (
    startsWith(head, 0, jpegSignature) ||
    startsWith(head, 0, pngSignature) ||
    (startsWith(head, 0, riff) && startsWith(head, 8, webp))
  );
}

export async function decodeWithImageElement(bytes: Blob): Promise<DecodedImage> {
  const url = URL.createObjectURL(bytes);
  const image = new Image();
  image.src = url;
  try {
    await image.decode();
  } catch (cause) {
    URL.revokeObjectURL(url);
    throw new ImageError('unreadable', { cause });
  }
  return {
    image,
    width: image.naturalWidth,
    height: image.naturalHeight,
    release: () => URL.revokeObjectURL(url),
  };
}

// A type error from the bitmap decoder means it cannot take these options or this source
// here, not that the bytes are bad: the image element gets a try. Any other failure is final.
export async function decodeImage(bytes: Blob): Promise<DecodedImage> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(bytes, { imageOrientation: 'from-image' });
  } catch (cause) {
    if (cause instanceof TypeError) return decodeWithImageElement(bytes);
    throw new ImageError('unreadable', { cause });
  }
  return { image: bitmap, width: bitmap.width, height: bitmap.height, release: () => bitmap.close() };
}

export async function loadSourceImage(bytes: Blob): Promise<SourceImage> {
  const head = new Uint8Array(await bytes.slice(0, 12).arrayBuffer());
  if (!hasImageSignature(head)) throw new ImageError('unreadable');
  const decoded = await decodeImage(bytes);
  try {
    const { width, height } = decoded;
    if (!isLargeEnough(width, height)) throw new ImageError('too-small');
    if (!isPrintableAspect(width, height)) throw new ImageError('too-elongated');
    const scale = Math.min(1, maxDecodeSide / Math.max(width, height));
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(width * scale));
    canvas.height = Math.max(1, Math.round(height * scale));
    const context = canvas.getContext('2d', { colorSpace: 'srgb', willReadFrequently: true });
    if (context === null) throw new ImageError('unreadable');
    context.imageSmoothingQuality = 'high';
    context.drawImage(decoded.image, 0, 0, canvas.width, canvas.height);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height, { colorSpace: 'srgb' });
    const pixels: PixelGrid = { width: canvas.width, height: canvas.height, data };
    return { width, height, canvas, opaque: isOpaque(pixels) ? pixels : flattenOnBackground(pixels) };
  } finally {
    decoded.release();
  }
}

export function isOpaque(grid: PixelGrid): boolean {
  const { data } = grid;
  for (let i = 3; i < data.length; i += 4) if (data[i] !== 255) return false;
  return true;
}

// c × a + background × (255 − a) is never an odd multiple of 255 ÷ 2, so no value rounds
// from exactly halfway.
export function flattenOnBackground(
  grid: PixelGrid,
  background: readonly [number, number, number] = whiteRgb,
): PixelGrid {
  const { data } = grid;
  const flat = new Uint8ClampedArray(data.length);
  const [red, green, blue] = background;
  for (let i = 0; i < data.length; i += 4) {
    const alpha = data[i + 3]!;
    const rest = 255 - alpha;
    flat[i] = Math.round((data[i]! * alpha + red * rest) / 255);
    flat[i + 1] = Math.round((data[i + 1]! * alpha + green * rest) / 255);
    flat[i + 2] = Math.round((data[i + 2]! * alpha + blue * rest) / 255);
    flat[i + 3] = 255;
  }
  return { width: grid.width, height: grid.height, data: flat };
}

export interface ImageOpenerHandlers {
  onOpened(name: string, image: SourceImage): void;
  onFailed(error: unknown): void;
}

// Opens run concurrently; each takes a number, and only the newest reports, whatever order
// they finish in. Only reading and decoding failures are reported: a handler's own exception
// is not a failed open, and it rejects open instead.
export class ImageOpener {
  private latest = 0;

  constructor(
    readonly decode: (bytes: Blob) => Promise<SourceImage>,
    readonly handlers: ImageOpenerHandlers,
  ) {}

  async open(file: ImageFile): Promise<void> {
    const request = this.latest + 1;
    this.latest = request;
    let image: SourceImage;
    try {
      image = await this.decode(await file.read());
    } catch (error) {
      if (request === this.latest) this.handlers.onFailed(error);
      return;
    }
    if (request === this.latest) this.handlers.onOpened(file.name, image);
  }
}
