// The page's main script. Until the application lands it only names the separately loaded
// parts (worker, PDF module, desktop bridge, fonts), so that the build emits every asset.
import boldFontUrl from './AtkinsonHyperlegible-Bold.ttf?url';
import regularFontUrl from './AtkinsonHyperlegible-Regular.ttf?url';
import { createPlatform } from './app/platform';
import { PipelineRunner } from './app/runner';

(globalThis as Record<string, unknown>)['mosavelPageParts'] = {
  runner: () => new PipelineRunner(),
  pdfExport: () => import('./pages/pdf-export'),
  platform: createPlatform,
  fonts: [regularFontUrl, boldFontUrl],
};
