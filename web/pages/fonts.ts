// The two served faces of the label font, registered as web fonts so that the canvas draws
// the numbers in the face whose digit metrics the text layout uses. The PDF writer fetches the
// same two files. Imported as URLs, so that the build emits them as tagged assets.
import boldFontUrl from '../AtkinsonHyperlegible-Bold.ttf?url';
import regularFontUrl from '../AtkinsonHyperlegible-Regular.ttf?url';

export { boldFontUrl, regularFontUrl };

export const pageFontFamily = 'Atkinson Hyperlegible';

export const fontsWarning = 'The bundled fonts could not be loaded.';

// Never fails: without the faces, text is drawn in the platform's sans-serif fallback. Both
// faces or neither, so that a page never mixes the label font with the fallback.
export async function loadPreviewFonts(): Promise<void> {
  try {
    const faces = [
      new FontFace(pageFontFamily, `url("${regularFontUrl}")`, { weight: '400' }),
      new FontFace(pageFontFamily, `url("${boldFontUrl}")`, { weight: '700' }),
    ];
    await Promise.all(faces.map((face) => face.load()));
    for (const face of faces) document.fonts.add(face);
  } catch (error) {
    console.warn(fontsWarning, error);
  }
}
