// The image files of the intake's browser tests and benchmark, made with ImageMagick at test
// time: small lossless pictures whose every pixel is known, photo-sized JPEGs, files at the
// size and shape limits, formats that are refused, and a cut-off JPEG.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// 120 × 100: a transparent band, a band of red at alpha 128, and an opaque green band, each
// 40 pixels wide.
export const bandsWidth = 120;
export const bandsHeight = 100;
export const bands = [
  [0, 0, 0, 0],
  [255, 0, 0, 128],
  [42, 127, 60, 255],
] as const;

// Quadrant colours of the photo-sized JPEGs, as stored: top-left, top-right, bottom-left,
// bottom-right.
export const quadrantColors = ['#d02020', '#20a040', '#2040d0', '#e0c020'] as const;

// The files, under the folder given to makeIntakeFixtures.
export const fixtureFiles = {
  alphaPng: 'bands.png',
  alphaWebp: 'bands.webp',
  opaquePng: 'opaque.png',
  gif: 'bands.gif',
  bmp: 'bands.bmp',
  truncatedJpeg: 'truncated.jpg',
  // A JPEG signature and then no image at all.
  corruptJpeg: 'corrupt.jpg',
  // 4000 × 3000 as stored, tagged to be turned by 90° clockwise.
  rotatedJpeg: 'rotated-4000x3000.jpg',
  largeJpeg: 'photo-6000x4000.jpg',
} as const;

// A 12-megapixel photograph with a camera's noise, for the benchmark.
export const benchJpeg = 'coffee-4000x3000.jpg';

// Size and shape limits: flat grey PNGs named after their size.
export const limitSizes = [
  [100, 2000],
  [2000, 100],
  [99, 1000],
  [100, 2001],
  [2001, 100],
  [99, 5000],
] as const;
export const limitFile = ([width, height]: readonly [number, number]): string => `limit-${width}x${height}.png`;

function magick(args: readonly string[], input?: Uint8Array): void {
  execFileSync('convert', args, input === undefined ? {} : { input });
}

function bandsRgba(): Uint8Array {
  const pixels = new Uint8Array(4 * bandsWidth * bandsHeight);
  for (let i = 0; i < bandsWidth * bandsHeight; i++) {
    pixels.set(bands[Math.floor((i % bandsWidth) / 40)]!, 4 * i);
  }
  return pixels;
}

// A smooth opaque gradient, every pixel different from its neighbours.
function opaqueRgba(width: number, height: number): Uint8Array {
  const pixels = new Uint8Array(4 * width * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) pixels.set([(2 * x) % 256, (3 * y) % 256, (x + y) % 256, 255], 4 * (y * width + x));
  }
  return pixels;
}

export const opaqueWidth = 128;
export const opaqueHeight = 100;
export const opaquePixels = (): Uint8Array => opaqueRgba(opaqueWidth, opaqueHeight);

// An Exif segment that holds only the orientation tag, put right after the start-of-image
// marker, as a camera writes it.
export function withOrientation(jpeg: Uint8Array, orientation: number): Uint8Array {
  const exif = Uint8Array.of(
    ...[0xff, 0xe1, 0x00, 0x22], // APP1, 34 bytes after the marker
    ...[0x45, 0x78, 0x69, 0x66, 0x00, 0x00], // "Exif\0\0"
    ...[0x4d, 0x4d, 0x00, 0x2a, 0x00, 0x00, 0x00, 0x08], // big-endian TIFF header, first IFD at 8
    ...[0x00, 0x01], // one entry
    ...[0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, orientation, 0x00, 0x00], // Orientation, one SHORT
    ...[0x00, 0x00, 0x00, 0x00], // no further IFD
  );
  const tagged = new Uint8Array(jpeg.length + exif.length);
  tagged.set(jpeg.subarray(0, 2));
  tagged.set(exif, 2);
  tagged.set(jpeg.subarray(2), 2 + exif.length);
  return tagged;
}

function quadrantsJpeg(file: string, width: number, height: number): void {
  const [topLeft, topRight, bottomLeft, bottomRight] = quadrantColors;
  const size = `${width / 2}x${height / 2}`;
  magick([
    ...['-size', size, `xc:${topLeft}`, `xc:${topRight}`, '+append'],
    ...['(', '-size', size, `xc:${bottomLeft}`, `xc:${bottomRight}`, '+append', ')', '-append'],
    ...['-quality', '90', file],
  ]);
}

export function makeIntakeFixtures(folder: string): void {
  mkdirSync(folder, { recursive: true });
  const at = (name: string): string => join(folder, name);
  const raw = ['-size', `${bandsWidth}x${bandsHeight}`, '-depth', '8', 'rgba:-'];
  // Without gAMA and cHRM chunks, which the browser would honour by converting the colours.
  const plainPng = ['-define', 'png:exclude-chunk=all'];
  magick([...raw, ...plainPng, `PNG32:${at(fixtureFiles.alphaPng)}`], bandsRgba());
  magick([...raw, '-define', 'webp:lossless=true', at(fixtureFiles.alphaWebp)], bandsRgba());
  magick([...raw, at(fixtureFiles.gif)], bandsRgba());
  magick([...raw, at(fixtureFiles.bmp)], bandsRgba());
  const opaqueRaw = ['-size', `${opaqueWidth}x${opaqueHeight}`, '-depth', '8', 'rgba:-'];
  magick([...opaqueRaw, ...plainPng, `PNG24:${at(fixtureFiles.opaquePng)}`], opaquePixels());

  const whole = at('whole.jpg');
  magick(['-size', '640x480', '-seed', '1', 'plasma:', '-quality', '90', whole]);
  const bytes = readFileSync(whole);
  writeFileSync(at(fixtureFiles.truncatedJpeg), bytes.subarray(0, Math.floor(bytes.length * 0.4)));
  rmSync(whole);
  const junk = Uint8Array.from({ length: 2000 }, (_, i) => (i * 7919 + 13) % 251);
  junk.set([0xff, 0xd8, 0xff]);
  writeFileSync(at(fixtureFiles.corruptJpeg), junk);

  quadrantsJpeg(at(fixtureFiles.rotatedJpeg), 4000, 3000);
  writeFileSync(at(fixtureFiles.rotatedJpeg), withOrientation(readFileSync(at(fixtureFiles.rotatedJpeg)), 6));
  quadrantsJpeg(at(fixtureFiles.largeJpeg), 6000, 4000);

  for (const size of limitSizes) magick(['-size', `${size[0]}x${size[1]}`, 'xc:#808080', `PNG24:${at(limitFile(size))}`]);
}

// From one of the sample photographs (tools/fixtures).
export function makeBenchJpeg(folder: string, photo: string): string {
  mkdirSync(folder, { recursive: true });
  const file = join(folder, benchJpeg);
  magick([photo, '-resize', '4000x3000!', '-seed', '1', '-attenuate', '0.4', '+noise', 'Gaussian', '-quality', '90', file]);
  return file;
}
