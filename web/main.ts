// The page's main script. Until the application lands it only names the separately loaded
// parts (worker, PDF module, desktop bridge, fonts) and the main-module helpers that the PDF
// module imports, so that the build emits every asset and keeps each helper in one place.
import { createPlatform } from './app/platform';
import { PipelineRunner } from './app/runner';
import { loadFontBytes } from './pages/font-bytes';
import { boldFontUrl, regularFontUrl } from './pages/fonts';
import { parseHexColor } from './pages/hex-color';
import { mmToPt } from './pages/layout';
import { layoutText } from './pages/text-layout';

(globalThis as Record<string, unknown>)['mosavelPageParts'] = {
  runner: () => new PipelineRunner(),
  pdfExport: () => import('./pages/pdf-export'),
  platform: createPlatform,
  fonts: [regularFontUrl, boldFontUrl],
  fontBytes: loadFontBytes,
  pdfHelpers: [mmToPt, layoutText, parseHexColor],
};
