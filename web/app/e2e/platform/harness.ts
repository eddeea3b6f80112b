// The platform as the controller creates it at start-up, driven by the browser test: each
// operation reports its outcome as text, and the harness watches for unhandled rejections,
// object URLs and links put into the document.
import type { ImageFile } from '../../platform';
import { createPlatform, isDesktopHost, pdfFileType, pngFileType } from '../../platform';
import { uiText } from '../../ui-text';

// The probe is the harness's own rejection, left unhandled once start-up is over: reports keep
// the order of their rejections, so any start-up rejection left unhandled is reported first.
const unhandled: string[] = [];
const startUpProbe = new Error('start-up probe');
let probeReported: () => void = () => undefined;
window.addEventListener('unhandledrejection', (event) => {
  if (event.reason !== startUpProbe) {
    unhandled.push(String(event.reason));
    return;
  }
  event.preventDefault();
  probeReported();
});

const objectUrls: string[] = [];
const createObjectUrl = URL.createObjectURL.bind(URL);
URL.createObjectURL = (blob) => {
  const url = createObjectUrl(blob);
  objectUrls.push(url);
  return url;
};

const insertedLinks: string[] = [];
new MutationObserver((records) => {
  for (const record of records) {
    for (const node of record.addedNodes) if (node instanceof HTMLAnchorElement) insertedLinks.push(node.href);
  }
}).observe(document, { childList: true, subtree: true });

// In order: "image <name>" as onImage is called, "open <outcome>" as openImage completes.
const events: string[] = [];
const images: ImageFile[] = [];
const platform = createPlatform({
  imageFilterName: uiText.imageFilterName,
  onImage: (file) => {
    images.push(file);
    events.push(`image ${file.name}`);
  },
});

// Settles once the desktop form's module has loaded or failed (the same module as the
// platform's, asked for after it, so answered after it) and the probe has been reported.
async function startUp(): Promise<void> {
  if (!isDesktopHost()) return;
  await import('../../desktop-platform').catch(() => undefined);
  await new Promise<void>((resolve) => {
    probeReported = resolve;
    void Promise.reject(startUpProbe);
  });
}

function outcome(promise: Promise<unknown>): Promise<string> {
  return promise.then(
    (value) => String(value),
    (error: unknown) => `failed: ${error instanceof Error ? error.message : String(error)}`,
  );
}

async function open(): Promise<string> {
  const result = await outcome(platform.openImage());
  events.push(`open ${result}`);
  return result;
}

const harness = {
  form: isDesktopHost() ? 'desktop' : 'browser',
  startedUp: startUp(),
  unhandled,
  objectUrls,
  insertedLinks,
  events,
  open,
  // The bytes of a picked image as its read yields them, with the blob's type.
  read: async (index: number) =>
    outcome(
      images[index]!.read().then(async (blob) => {
        const bytes = [...new Uint8Array(await blob.arrayBuffer())];
        return JSON.stringify({ type: blob.type, bytes });
      }),
    ),
  // Saves the bytes as a view into a larger buffer, whose other bytes must never be saved.
  save: (fileName: string, bytes: readonly number[], kind: 'pdf' | 'png') => {
    const buffer = Uint8Array.of(0xee, 0xee, ...bytes, 0xee);
    const view = buffer.subarray(2, 2 + bytes.length);
    return outcome(platform.saveFile(fileName, view, kind === 'pdf' ? pdfFileType : pngFileType));
  },
};

export type PlatformHarness = typeof harness;

document.getElementById('open')!.addEventListener('click', () => void open());
(window as unknown as { platformHarness: PlatformHarness }).platformHarness = harness;
document.body.dataset['state'] = 'ready';
