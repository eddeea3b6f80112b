// The two font files as bytes for the PDF writer, fetched from the page's own assets.
// Part of the main module, so that the PDF module loads nothing but itself.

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
