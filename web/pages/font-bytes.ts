// The two font files as bytes for the PDF writer, fetched from the page's own assets once for
// the life of the page and shared by every export. Part of the main module, so that the PDF
// module loads nothing but itself.
import { boldFontUrl, regularFontUrl } from './fonts';

export interface FontBytes {
  readonly regular: Uint8Array<ArrayBuffer>;
  readonly bold: Uint8Array<ArrayBuffer>;
}

/** The whole body of a path on the page's own origin; a request that fails itself passes its failure through. */
export async function fetchBytes(path: string): Promise<Uint8Array<ArrayBuffer>> {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path} could not be loaded (HTTP ${response.status}).`);
  return new Uint8Array(await response.arrayBuffer());
}

let fontBytesPromise: Promise<FontBytes> | null = null;

/** The one load of both files, shared by concurrent callers; after a failure the next call tries again. */
export function loadFontBytes(): Promise<FontBytes> {
  if (fontBytesPromise === null) {
    const regular = fetchBytes(regularFontUrl);
    const bold = fetchBytes(boldFontUrl);
    const load = Promise.all([regular, bold]).then(([regular, bold]) => ({ regular, bold }));
    fontBytesPromise = load;
    // Only this load's own failure clears the cache; the rejection still reaches the callers.
    load.catch(() => {
      if (fontBytesPromise === load) fontBytesPromise = null;
    });
  }
  return fontBytesPromise;
}
