// The page's main script. Until the application lands it only names the separately loaded
// parts (worker, PDF module, desktop bridge, fonts), so that the build emits every asset.
import { createPlatform } from './app/platform';
import { PipelineRunner } from './app/runner';
import { boldFontUrl, regularFontUrl } from './pages/fonts';

(globalThis as Record<string, unknown>)['mosavelPageParts'] = {
  runner: () => new PipelineRunner(),
  pdfExport: () => import('./pages/pdf-export'),
  platform: createPlatform,
  fonts: [regularFontUrl, boldFontUrl],
};
