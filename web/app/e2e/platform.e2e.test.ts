// The platform bridge in headless Chromium. The browser form: the file chooser and the
// download. The desktop form: an init script installs the host's bridge object and marker
// exactly as the host's channel script does, except that its requests go to /ipc/ on the
// harness's origin (Chromium has no ipc scheme); the fake host behind that path answers them
// with the host's checks (key, grant, picked paths), dialogs the test scripts, and files in memory.
import { readFile } from 'node:fs/promises';
import type { Page, Request, Route } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type Browser, launchChromium } from '../../e2e/chromium';
import { builtFiles, harnessBuild } from '../../e2e/harness-build';
import { serveStatic, type StaticServer } from '../../e2e/static-server';
import { hostBridgeName, hostMarkerName, keyHeader, optionsHeader, pathHeader } from '../host-channel';
import { imageAccept } from '../platform';
import type { PlatformHarness } from './platform/harness';

const platformHarness = harnessBuild('app/e2e/platform');

let server: StaticServer;
let assets: string[];

beforeAll(async () => {
  await build(platformHarness.config);
  assets = builtFiles(platformHarness.outDir);
  server = await serveStatic(platformHarness.outDir);
});

afterAll(async () => {
  await server?.close();
});

async function openHarness(browser: Browser): Promise<Page> {
  const page = await browser.context.newPage();
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => document.body.dataset['state'] === 'ready');
  return page;
}

type HarnessCall = 'open' | 'read' | 'save';

// Calls one of the harness's operations in the page and yields its outcome text.
function call(page: Page, name: HarnessCall, ...args: unknown[]): Promise<string> {
  return page.evaluate(
    ([name, args]) => {
      type Operations = Record<string, (...args: unknown[]) => Promise<string>>;
      return (window as unknown as { platformHarness: Operations }).platformHarness[name]!(...args);
    },
    [name, args] as const,
  );
}

type HarnessField = 'form' | 'unhandled' | 'objectUrls' | 'insertedLinks' | 'events';

function field<K extends HarnessField>(page: Page, key: K): Promise<PlatformHarness[K]> {
  const read = (key: HarnessField) => (window as unknown as { platformHarness: PlatformHarness }).platformHarness[key];
  return page.evaluate(read, key) as Promise<PlatformHarness[K]>;
}

it('builds the harness with the desktop bridge as a module of its own', () => {
  expect(assets).toHaveLength(3);
  expect(assets[0]).toMatch(/^assets\/desktop-platform-[\w-]{8}\.js$/);
  expect(assets[1]).toMatch(/^assets\/index-[\w-]{8}\.js$/);
  expect(assets[2]).toBe('index.html');
});

describe('browser platform in Chromium', () => {
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    browser = await launchChromium({ acceptDownloads: true });
    page = await openHarness(browser);
  });

  afterAll(async () => {
    await browser?.close();
  });

  it('is the browser form, with its one hidden file input for images', async () => {
    expect(await field(page, 'form')).toBe('browser');
    expect(await page.$$eval('input', (inputs) => inputs.map((input) => [input.type, input.accept, input.hidden]))).toEqual([
      ['file', imageAccept, true],
    ]);
  });

  it('completes openImage before the user chooses, and delivers the same file picked twice both times', async () => {
    const photo = { name: 'playa.jpg', mimeType: 'image/jpeg', buffer: Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2]) };
    for (let pick = 0; pick < 2; pick++) {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#open')]);
      expect(chooser.isMultiple()).toBe(false);
      await expect.poll(() => field(page, 'events')).toHaveLength(2 * pick + 1);
      await chooser.setFiles(photo);
      await expect.poll(() => field(page, 'events')).toHaveLength(2 * pick + 2);
    }
    expect(await field(page, 'events')).toEqual(['open undefined', 'image playa.jpg', 'open undefined', 'image playa.jpg']);
    expect(JSON.parse(await call(page, 'read', 1))).toEqual({ type: 'image/jpeg', bytes: [...photo.buffer] });
  });

  it.each([
    ['foto-puzle.pdf', 'pdf', [0x25, 0x50, 0x44, 0x46, 0x2d]],
    ['foto-solucion.png', 'png', [0x89, 0x50, 0x4e, 0x47, 0, 0xee]],
  ] as const)('downloads %s with exactly the bytes of the view, from a link outside the document', async (name, kind, bytes) => {
    const [download, saved] = await Promise.all([page.waitForEvent('download'), call(page, 'save', name, bytes, kind)]);
    expect(saved).toBe('true');
    expect(download.suggestedFilename()).toBe(name);
    expect([...(await readFile(await download.path()))]).toEqual(bytes);
    expect(await field(page, 'insertedLinks')).toEqual([]);
  });

  // The page's policy lets it reach blob URLs only as images, so the saved bytes are a PNG.
  it('revokes the download URL ten seconds after the download starts', async () => {
    const clocked = await browser.context.newPage();
    await clocked.clock.install();
    await clocked.goto(`${server.origin}/`);
    await clocked.waitForFunction(() => document.body.dataset['state'] === 'ready');
    // Paused, so that only runFor moves the page's time.
    await clocked.clock.pauseAt(new Date('2031-05-01T12:00:00Z'));
    await Promise.all([clocked.waitForEvent('download'), call(clocked, 'save', 'foto-puzle.png', [...onePixelPng], 'png')]);
    const [url] = await field(clocked, 'objectUrls');
    const loads = () =>
      clocked.evaluate((url) => {
        const image = new Image();
        image.src = url;
        return image.decode().then(
          () => true,
          () => false,
        );
      }, url!);
    await clocked.clock.runFor(9_999);
    expect(await loads()).toBe(true);
    await clocked.clock.runFor(1);
    expect(await loads()).toBe(false);
    await clocked.close();
  });
});

const onePixelPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);

// Request headers as the fake host reads them.
const keyField = keyHeader.toLowerCase();
const pathField = pathHeader.toLowerCase();

// The fake host: the channel's checks in the host's order, dialogs answered from a queue the
// test fills (a path, null for a cancel, or a failure text), files kept in memory.
interface HostRequest {
  readonly command: string;
  readonly headers: Readonly<Record<string, string>>;
  readonly body: Buffer;
}

type DialogAnswer = string | null | { readonly failure: string };

const runKey = 'rF8#k?/q&%Wz.Y1-0:aZ';
const grantedCommands = ['dialog/open', 'dialog/save', 'fs/open', 'fs/read-file', 'fs/write', 'fs/write-file'];

class FakeHost {
  key = runKey;
  readonly dialogAnswers: DialogAnswer[] = [];
  readonly files = new Map<string, Buffer>();
  readonly pickedPaths = new Set<string>();
  readonly requests: HostRequest[] = [];
  writeFailure: string | null = null;

  async answer(route: Route, request: Request): Promise<void> {
    const command = new URL(request.url()).pathname.slice('/ipc/'.length);
    const headers = await request.allHeaders();
    const body = request.postDataBuffer() ?? Buffer.alloc(0);
    this.requests.push({ command, headers, body });
    const reply = (status: number, contentType: string, content: string | Buffer) =>
      route.fulfill({ status, contentType, body: content });
    const fail = (status: number, text: string) => reply(status, 'text/plain; charset=utf-8', text);
    const json = (value: unknown) => reply(200, 'application/json', JSON.stringify(value));
    if (headers[keyField] !== this.key) return fail(403, 'request refused');
    if (!grantedCommands.includes(command)) return fail(403, `command not allowed: ${command}`);
    if (command === 'dialog/open' || command === 'dialog/save') {
      const answer = this.dialogAnswers.shift() ?? null;
      if (answer !== null && typeof answer === 'object') return fail(500, answer.failure);
      if (answer !== null) this.pickedPaths.add(answer);
      return json(answer);
    }
    const path =
      command === 'fs/read-file'
        ? (JSON.parse(body.toString()) as { path: string }).path
        : decodeURIComponent(headers[pathField] ?? '');
    if (!this.pickedPaths.has(path)) return fail(403, `forbidden path: ${path}`);
    if (command === 'fs/read-file') {
      const bytes = this.files.get(path);
      return bytes === undefined ? fail(500, 'No such file or directory') : reply(200, 'application/octet-stream', bytes);
    }
    if (this.writeFailure !== null) return fail(500, this.writeFailure);
    this.files.set(path, body);
    return json(null);
  }

  commands(): string[] {
    return this.requests.map((request) => request.command);
  }
}

interface ChannelScriptSettings {
  readonly key: string;
  readonly keyHeader: string;
  readonly bridgeName: string;
  readonly markerName: string;
}

// The host's channel script, run before the page's own scripts; it may use nothing but its argument.
function installHostBridge({ key, keyHeader, bridgeName, markerName }: ChannelScriptSettings): void {
  const endpoint = `${location.origin}/ipc/`;
  const invoke = (command: string, body: BodyInit | null, headers?: Record<string, string>) =>
    fetch(endpoint + command, { method: 'POST', body, headers: { ...headers, [keyHeader]: key }, cache: 'no-store' });
  const fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, bridgeName, { ...fixed, value: Object.freeze({ invoke }) });
  Object.defineProperty(window, markerName, { ...fixed, value: true });
}

const channelScript: ChannelScriptSettings = {
  key: runKey,
  keyHeader,
  bridgeName: hostBridgeName,
  markerName: hostMarkerName,
};

describe('desktop platform in Chromium', () => {
  let browser: Browser;
  let page: Page;
  let host: FakeHost;

  beforeAll(async () => {
    browser = await launchChromium();
    await browser.context.addInitScript(installHostBridge, channelScript);
    await browser.context.route('**/ipc/**', (route, request) => host.answer(route, request));
  });

  afterAll(async () => {
    await browser?.close();
  });

  async function freshPage(): Promise<Page> {
    await page?.close();
    host = new FakeHost();
    page = await openHarness(browser);
    return page;
  }

  it('is the desktop form, with no file input, and asks the host nothing at start-up', async () => {
    await freshPage();
    expect(await field(page, 'form')).toBe('desktop');
    expect(await page.$$eval('input', (inputs) => inputs.length)).toBe(0);
    expect(host.requests).toEqual([]);
  });

  it('asks for one image with the image filter, and calls nothing when the dialog is cancelled', async () => {
    await freshPage();
    host.dialogAnswers.push(null);
    expect(await call(page, 'open')).toBe('undefined');
    expect(await field(page, 'events')).toEqual(['open undefined']);
    expect(host.commands()).toEqual(['dialog/open']);
    const [request] = host.requests;
    expect(request!.headers['content-type']).toBe('application/json');
    expect(request!.headers[keyField]).toBe(runKey);
    expect(request!.body.toString()).toBe(
      '{"options":{"multiple":false,"directory":false,"filters":[{"name":"Imágenes","extensions":["jpg","jpeg","png","webp"]}]}}',
    );
  });

  it.each([
    ['C:\\Users\\Ana\\Fotos de playa\\playa.jpg', 'playa.jpg'],
    ['/home/ana/fotos/gato.png', 'gato.png'],
    ['C:\\Users/ana\\mezcla/perro.webp', 'perro.webp'],
    ['/home/ana\\raro\\niño.jpeg', 'niño.jpeg'],
    ['foto.jpg', 'foto.jpg'],
  ])('names the image picked at %j by its file name alone, and reads it afresh at each read', async (path, name) => {
    await freshPage();
    host.dialogAnswers.push(path);
    host.files.set(path, Buffer.from([0xff, 0xd8, 0xff, 1]));
    expect(await call(page, 'open')).toBe('undefined');
    expect(await field(page, 'events')).toEqual([`image ${name}`, 'open undefined']);
    expect(host.commands()).toEqual(['dialog/open']);
    expect(JSON.parse(await call(page, 'read', 0))).toEqual({ type: '', bytes: [0xff, 0xd8, 0xff, 1] });
    host.files.set(path, Buffer.from([0xff, 0xd8, 0xff, 2]));
    expect(JSON.parse(await call(page, 'read', 0))).toEqual({ type: '', bytes: [0xff, 0xd8, 0xff, 2] });
    expect(host.commands()).toEqual(['dialog/open', 'fs/read-file', 'fs/read-file']);
    expect(JSON.parse(host.requests[1]!.body.toString())).toEqual({ path });
  });

  it('yields false and writes nothing when the save dialog is cancelled', async () => {
    await freshPage();
    host.dialogAnswers.push(null);
    expect(await call(page, 'save', 'foto-puzle.pdf', [1, 2, 3], 'pdf')).toBe('false');
    expect(host.commands()).toEqual(['dialog/save']);
    expect(host.requests[0]!.body.toString()).toBe(
      '{"options":{"defaultPath":"foto-puzle.pdf","filters":[{"name":"Documento PDF","extensions":["pdf"]}]}}',
    );
  });

  it.each([
    '/home/ana/Imágenes/50% #1 & más?/foto-solucion.png',
    'C:\\Users\\李\\Documents\\foto-solucion 😀.png',
  ])('writes exactly the bytes of the view to %j, the path percent-encoded beside them', async (path) => {
    await freshPage();
    host.dialogAnswers.push(path);
    const bytes = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0xee];
    expect(await call(page, 'save', 'foto-solucion.png', bytes, 'png')).toBe('true');
    expect(host.commands()).toEqual(['dialog/save', 'fs/write-file']);
    const filters = [{ name: 'Imagen PNG', extensions: ['png'] }];
    expect(JSON.parse(host.requests[0]!.body.toString()).options.filters).toEqual(filters);
    const write = host.requests[1]!;
    expect(write.headers[keyField]).toBe(runKey);
    expect(write.headers['content-type']).toBe('application/octet-stream');
    expect(write.headers[pathField]).toBe(encodeURIComponent(path));
    expect(write.headers[optionsHeader.toLowerCase()]).toBeUndefined();
    expect([...host.files.get(path)!]).toEqual(bytes);
  });

  it('turns each failure reply into a failed operation with the host text', async () => {
    await freshPage();
    host.dialogAnswers.push({ failure: 'the dialog could not be shown' });
    expect(await call(page, 'open')).toBe('failed: the dialog could not be shown');
    host.dialogAnswers.push('/home/ana/borrada.jpg');
    expect(await call(page, 'open')).toBe('undefined');
    expect(await call(page, 'read', 0)).toBe('failed: No such file or directory');
    host.dialogAnswers.push('/home/ana/lleno/foto-puzle.pdf');
    host.writeFailure = 'No space left on device';
    expect(await call(page, 'save', 'foto-puzle.pdf', [1], 'pdf')).toBe('failed: No space left on device');
    host.dialogAnswers.push({ failure: 'the dialog could not be shown' });
    expect(await call(page, 'save', 'foto-puzle.pdf', [1], 'pdf')).toBe('failed: the dialog could not be shown');
    host.key = 'another run';
    expect(await call(page, 'open')).toBe('failed: request refused');
    expect(await field(page, 'events')).toEqual([
      'open failed: the dialog could not be shown',
      'image borrada.jpg',
      'open undefined',
      'open failed: request refused',
    ]);
  });

  it('fails every call when the desktop module cannot load, with nothing unhandled at start-up', async () => {
    await page?.close();
    host = new FakeHost();
    page = await browser.context.newPage();
    await page.route('**/assets/desktop-platform-*.js', (route) => route.abort());
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => document.body.dataset['state'] === 'ready');
    await page.evaluate(() => (window as unknown as { platformHarness: PlatformHarness }).platformHarness.startedUp);
    expect(await field(page, 'unhandled')).toEqual([]);
    const opened = await call(page, 'open');
    expect(opened).toMatch(/^failed: .*dynamically imported module/);
    expect(await call(page, 'save', 'foto-puzle.pdf', [1], 'pdf')).toBe(opened);
    expect(await call(page, 'open')).toBe(opened);
    expect(host.requests).toEqual([]);
    expect(await field(page, 'unhandled')).toEqual([]);
  });
});
