// The browser form against small fakes of the document, the object-URL functions and the
// timers; the choice of form against a fake window.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeHostBridge, jsonReply } from './fake-host-bridge';
import { hostBridgeName, hostMarkerName, missingBridgeMessage } from './host-channel';
import type { ImageFile } from './platform';
import {
  baseName,
  createBrowserPlatform,
  createPlatform,
  downloadUrlLifetimeMs,
  imageAccept,
  isDesktopHost,
  pdfFileType,
  pngFileType,
} from './platform';

class FakeElement {
  type = '';
  accept = '';
  hidden = false;
  href = '';
  download = '';
  files: File[] = [];
  clicks = 0;
  private text = '';
  private readonly listeners: (() => void)[] = [];

  constructor(readonly tagName: string) {}

  // As in a browser, emptying a file input's value empties its file list.
  get value(): string {
    return this.text;
  }
  set value(text: string) {
    this.text = text;
    if (text === '') this.files = [];
  }

  addEventListener(type: string, listener: () => void): void {
    if (type === 'change') this.listeners.push(listener);
  }

  click(): void {
    this.clicks++;
  }

  choose(files: File[]): void {
    this.files = files;
    this.text = files.length > 0 ? `C:\\fakepath\\${files[0]!.name}` : '';
    for (const listener of this.listeners) listener();
  }
}

let created: FakeElement[];
let appended: FakeElement[];
let objectUrls: Blob[];
let revoked: string[];

function setWindow(fields: Record<string, unknown>): void {
  vi.stubGlobal('window', fields);
}

beforeEach(() => {
  created = [];
  appended = [];
  objectUrls = [];
  revoked = [];
  vi.stubGlobal('document', {
    createElement: (tagName: string) => {
      const element = new FakeElement(tagName);
      created.push(element);
      return element;
    },
    body: { append: (...elements: FakeElement[]) => appended.push(...elements) },
  });
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    objectUrls.push(blob as Blob);
    return `blob:fake/${objectUrls.length}`;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => {
    revoked.push(url);
  });
  setWindow({});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const handlers = (onImage: (file: ImageFile) => void = () => undefined) => ({ imageFilterName: 'Imágenes', onImage });

describe('browser platform', () => {
  it('keeps one hidden file input for images in the document, clicked by openImage, which completes at once', async () => {
    const onImage = vi.fn();
    const platform = createBrowserPlatform(handlers(onImage));
    expect(created.map((element) => element.tagName)).toEqual(['input']);
    const input = created[0]!;
    expect(appended).toEqual([input]);
    expect([input.type, input.accept, input.hidden]).toEqual(['file', imageAccept, true]);
    await expect(platform.openImage()).resolves.toBeUndefined();
    await platform.openImage();
    expect(input.clicks).toBe(2);
    expect(onImage).not.toHaveBeenCalled();
  });

  it('delivers the picked file, the same file again on a second pick, and nothing for an empty pick', async () => {
    const delivered: { name: string; blob: Blob; valueAtCall: string }[] = [];
    createBrowserPlatform(
      handlers((file) => {
        const valueAtCall = input.value;
        void file.read().then((blob) => delivered.push({ name: file.name, blob, valueAtCall }));
      }),
    );
    const input = created[0]!;
    const photo = new File([Uint8Array.of(1, 2, 3)], 'playa.jpg', { type: 'image/jpeg' });
    input.choose([photo]);
    input.choose([photo]);
    input.choose([]);
    await Promise.resolve();
    expect(delivered).toEqual([
      { name: 'playa.jpg', blob: photo, valueAtCall: '' },
      { name: 'playa.jpg', blob: photo, valueAtCall: '' },
    ]);
  });

  it('downloads the bytes of the view under the given name, from a link never put in the document', async () => {
    vi.useFakeTimers();
    const platform = createBrowserPlatform(handlers());
    const buffer = Uint8Array.of(9, 9, 1, 2, 3, 9);
    await expect(platform.saveFile('foto-puzle.pdf', buffer.subarray(2, 5), pdfFileType)).resolves.toBe(true);
    const link = created[1]!;
    expect({ tagName: link.tagName, href: link.href, download: link.download, clicks: link.clicks }).toEqual({
      tagName: 'a',
      href: 'blob:fake/1',
      download: 'foto-puzle.pdf',
      clicks: 1,
    });
    expect(appended).toEqual([created[0]]);
    expect(objectUrls[0]!.type).toBe('application/pdf');
    expect(new Uint8Array(await objectUrls[0]!.arrayBuffer())).toEqual(Uint8Array.of(1, 2, 3));
  });

  it('revokes each download URL exactly the lifetime after its link was activated', async () => {
    vi.useFakeTimers();
    const platform = createBrowserPlatform(handlers());
    await platform.saveFile('foto-puzle.png', Uint8Array.of(1), pngFileType);
    vi.advanceTimersByTime(4000);
    await platform.saveFile('foto-solucion.png', Uint8Array.of(2), pngFileType);
    expect(objectUrls.map((blob) => blob.type)).toEqual(['image/png', 'image/png']);
    vi.advanceTimersByTime(downloadUrlLifetimeMs - 4000 - 1);
    expect(revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(revoked).toEqual(['blob:fake/1']);
    vi.advanceTimersByTime(4000);
    expect(revoked).toEqual(['blob:fake/1', 'blob:fake/2']);
  });
});

describe('choosing the platform', () => {
  it.each([
    [{}, false],
    [{ [hostMarkerName]: true }, true],
    [{ [hostMarkerName]: 'true' }, false],
    [{ [hostMarkerName]: false }, false],
    [{ [hostBridgeName]: { invoke: () => undefined } }, true],
    [{ [hostBridgeName]: null }, true],
  ])('recognises the host on the window %o: %s', (fields, expected) => {
    setWindow(fields);
    expect(isDesktopHost()).toBe(expected);
    createPlatform(handlers());
    expect(created.length === 0).toBe(expected);
  });

  it('forwards calls made while the desktop module loads to the desktop form', async () => {
    const cancelled = () => jsonReply(null);
    const { bridge, requests } = fakeHostBridge({ 'dialog/open': cancelled, 'dialog/save': cancelled });
    setWindow({ [hostBridgeName]: bridge, [hostMarkerName]: true });
    const platform = createPlatform(handlers());
    const opened = platform.openImage();
    const saved = platform.saveFile('foto-puzle.pdf', Uint8Array.of(1), pdfFileType);
    await expect(opened).resolves.toBeUndefined();
    await expect(saved).resolves.toBe(false);
    expect(requests.map((request) => request.command)).toEqual(['dialog/open', 'dialog/save']);
  });

  it('fails every call when the host has only its marker and no bridge', async () => {
    setWindow({ [hostMarkerName]: true });
    const platform = createPlatform(handlers());
    await expect(platform.openImage()).rejects.toThrow(missingBridgeMessage);
    await expect(platform.saveFile('a.png', Uint8Array.of(1), pngFileType)).rejects.toThrow(missingBridgeMessage);
  });

  it('fails every later call when the desktop module does not load, with nothing unhandled at start-up', async () => {
    vi.resetModules();
    vi.doMock('./desktop-platform', () => {
      throw new Error('Failed to fetch dynamically imported module');
    });
    const unhandled: unknown[] = [];
    const onUnhandled = (reason: unknown) => unhandled.push(reason);
    process.on('unhandledRejection', onUnhandled);
    try {
      const { createPlatform: create } = await import('./platform');
      setWindow({ [hostMarkerName]: true });
      const platform = create(handlers());
      // The same module, asked for after the platform's, fails after it; a turn of the event
      // loop later, Node.js has reported any rejection left unhandled.
      await import('./desktop-platform').catch(() => undefined);
      await new Promise((resolve) => setImmediate(resolve));
      expect(unhandled).toEqual([]);
      // Vitest wraps the factory's error; the platform must fail with that one error each time.
      const failure: unknown = await platform.openImage().catch((error: unknown) => error);
      expect((failure as Error).cause).toEqual(new Error('Failed to fetch dynamically imported module'));
      await expect(platform.saveFile('a.pdf', Uint8Array.of(1), pdfFileType)).rejects.toBe(failure);
      await expect(platform.openImage()).rejects.toBe(failure);
    } finally {
      process.off('unhandledRejection', onUnhandled);
      vi.doUnmock('./desktop-platform');
    }
  });
});

describe('baseName', () => {
  it.each([
    ['C:\\Users\\Ana\\Fotos\\playa.jpg', 'playa.jpg'],
    ['/home/ana/fotos/gato.png', 'gato.png'],
    ['C:\\Users/ana\\mezcla/perro.webp', 'perro.webp'],
    ['/home/ana\\raro\\nombre.jpeg', 'nombre.jpeg'],
    ['foto.jpg', 'foto.jpg'],
    ['/home/ana/fotos/', ''],
    ['C:\\fotos\\', ''],
    ['', ''],
  ])('of %j is %j', (path, name) => {
    expect(baseName(path)).toBe(name);
  });
});
