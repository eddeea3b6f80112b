// The page's main script: the application lives in the element with id "app".
import { AppController } from './app/controller';
import { parseHexColor } from './pages/hex-color';

// The PDF module, loaded on the first export, takes the colour parser from this module, but
// nothing here calls it: named once, it stays here instead of being copied into that module.
(globalThis as Record<string, unknown>)['mosavelColorParser'] = parseHexColor;

const container = document.getElementById('app');
if (container !== null) new AppController(container);
