// The desktop program under Xvfb: its window, the page under its policy, the channel's
// checks, the file operations behind the dialogs, the profile, the page brought back after its
// process ended, and its start-up failures.
import { execFileSync } from 'node:child_process';
import { existsSync, linkSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  eventsOf,
  expectedPolicy,
  findWindow,
  type HostEvent,
  type HostRun,
  makeProfile,
  pageAssets,
  pageDir,
  pageReport,
  pageScript,
  pressKeys,
  type Profile,
  type RunOptions,
  runHost,
  sha256Base64,
  shippedProgram,
  testProgram,
  typeIntoDialog,
  until,
  webProcessesOf,
} from './host-process';

let profile: Profile;
let files: string;

beforeAll(() => {
  profile = makeProfile();
  files = mkdtempSync(join(tmpdir(), 'mosavel-files-'));
});

afterAll(() => {
  profile?.remove();
  rmSync(files, { recursive: true, force: true });
});

describe('the window', () => {
  it('opens at an inner size of 1100 × 760 titled Mosavel and keeps at least 900 × 640', async () => {
    const run = await runHost({
      profile,
      script: pageScript(() => {
        const inner = () => [window.innerWidth, window.innerHeight];
        // The first inner size after the host's resize that differs from the one before it.
        const resized = (width: number, height: number) =>
          new Promise((resolve) => {
            const before = inner().join();
            const onResize = () => {
              if (inner().join() === before) return;
              window.removeEventListener('resize', onResize);
              resolve(inner());
            };
            window.addEventListener('resize', onResize);
            mosavelTest.resize(width, height);
          });
        window.addEventListener('load', async () => {
          mosavelTest.report({ opened: inner() });
          mosavelTest.window();
          mosavelTest.report({ shrunk: await resized(600, 400) });
          mosavelTest.report({ grown: await resized(1200, 820) });
          mosavelTest.quit();
        });
      }, null),
    });
    const report = pageReport(run);
    expect(report['opened']).toEqual([1100, 760]);
    expect(report['shrunk']).toEqual([900, 640]);
    expect(report['grown']).toEqual([1200, 820]);
    expect(eventsOf(run, 'window')[0]).toMatchObject({ title: 'Mosavel', viewWidth: 1100, viewHeight: 760, resizable: true });
    expect(run.code).toBe(0);
  });

  it('is the shipped program’s window as the display sees it: title, size, minimum and icon', async () => {
    const display = (args: string[]) => execFileSync(args[0]!, args.slice(1), { encoding: 'utf8' });
    let found: { id: string; geometry: string } | undefined;
    const stop = new AbortController();
    const closing = runHost({ program: shippedProgram, profile, timeoutMs: 90_000, stop: stop.signal });
    try {
      // The window, once mapped (before that it may still be 1 × 1); the bound only ends a
      // start that is stuck.
      for (const deadline = performance.now() + 60_000; found === undefined && performance.now() < deadline; ) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        const match = /(0x[0-9a-f]+) "Mosavel": \("mosavel" "mosavel"\)/.exec(display(['xwininfo', '-root', '-tree']));
        if (!match) continue;
        const info = display(['xwininfo', '-id', match[1]!]);
        if (!info.includes('Map State: IsViewable')) continue;
        found = { id: match[1]!, geometry: `${/Width: (\d+)/.exec(info)![1]}x${/Height: (\d+)/.exec(info)![1]}` };
      }
      expect(found?.geometry).toBe('1100x760');
      const hints = display(['xprop', '-id', found!.id, 'WM_NORMAL_HINTS', '_NET_WM_NAME']);
      expect(hints).toContain('program specified minimum size: 900 by 640');
      expect(hints).toContain('_NET_WM_NAME(UTF8_STRING) = "Mosavel"');
      const icon = display(['xprop', '-id', found!.id, '-notype', '_NET_WM_ICON']);
      // GDK leaves out the 256 px image on X11: larger than one X request.
      for (const size of [16, 24, 32, 48, 64]) expect(icon).toContain(`Icon (${size} x ${size})`);
    } finally {
      stop.abort();
    }
    expect((await closing).signal).toBe('SIGTERM');
  });
});

describe('the page', () => {
  it('is served under its policy: no inline script or style attribute, its worker still runs', async () => {
    const assets = pageAssets();
    const run = await runHost({
      profile,
      script: pageScript(
        ({ worker, css }) => {
          const violations: string[] = [];
          document.addEventListener('securitypolicyviolation', (event) => violations.push(event.effectiveDirective));
          const headersOf = async (path: string) => {
            const reply = await fetch(path);
            return { status: reply.status, type: reply.headers.get('content-type'), policy: reply.headers.get('content-security-policy') };
          };
          const runWorker = () =>
            new Promise((resolve) => {
              const started = new Worker(worker, { type: 'module' });
              const width = 96;
              const height = 72;
              const pixels = new Uint8Array(width * height * 4);
              const colours = [[200, 60, 50], [40, 120, 200], [230, 210, 80], [60, 160, 90]];
              for (let y = 0; y < height; y++) {
                for (let x = 0; x < width; x++) {
                  const colour = colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)]!;
                  pixels.set([...colour, 255], (y * width + x) * 4);
                }
              }
              started.onmessage = (event) => {
                if (event.data.type === 'progress') return;
                started.terminate();
                resolve(event.data.type === 'result' ? { zones: event.data.puzzle.zones.length, colors: event.data.puzzle.colors.length } : event.data);
              };
              started.onerror = (event) => resolve({ error: event.message });
              started.postMessage({ type: 'start', runId: 1, width, height, pixels, maxColors: 6, detail: 4, pxPerMm: 5 }, [pixels.buffer]);
            });
          window.addEventListener('load', async () => {
            const inline = document.createElement('script');
            inline.textContent = 'window.inlineRan = true;';
            document.body.append(inline);
            const holder = document.createElement('div');
            holder.innerHTML = '<div id="styled" style="width: 123px; height: 10px"></div>';
            document.body.append(holder);
            const styled = document.getElementById('styled')!;
            const attributeWidth = styled.getBoundingClientRect().width;
            styled.style.width = '50px';
            mosavelTest.report({
              inlineRan: (window as unknown as Record<string, unknown>)['inlineRan'] === true,
              attributeWidthApplied: attributeWidth === 123,
              scriptWidth: styled.getBoundingClientRect().width,
              page: await headersOf('/'),
              bareOrigin: await headersOf('mosavel://localhost'),
              bareOriginWithQuery: await headersOf('mosavel://localhost?x=1'),
              unknownPath: await headersOf('/assets/nope.js?x=1#y'),
              stylesheet: await headersOf(css),
              worker: await runWorker(),
              violations,
            });
            mosavelTest.quit();
          });
        },
        { worker: assets['pipeline.worker.js']!, css: assets['index.css']! },
      ),
    });
    const report = pageReport(run);
    expect(report['inlineRan']).toBe(false);
    expect(report['attributeWidthApplied']).toBe(false);
    expect(report['scriptWidth']).toBe(50);
    expect(report['violations']).toEqual(expect.arrayContaining(['script-src-elem', 'style-src-attr']));
    const page = { status: 200, type: 'text/html', policy: expectedPolicy() };
    expect(report['page']).toEqual(page);
    expect(report['bareOrigin']).toEqual(page);
    expect(report['bareOriginWithQuery']).toEqual(page);
    expect(report['unknownPath']).toEqual(page);
    expect(report['stylesheet']).toEqual({ status: 200, type: 'text/css', policy: null });
    expect(report['worker']).toMatchObject({ colors: 4 });
    expect((report['worker'] as { zones: number }).zones).toBeGreaterThanOrEqual(4);
  });

  it('fetches both fonts with a success status and their exact bytes', async () => {
    const assets = pageAssets();
    const fonts = ['AtkinsonHyperlegible-Regular.ttf', 'AtkinsonHyperlegible-Bold.ttf'].map((name) => assets[name]!);
    const run = await runHost({
      profile,
      script: pageScript(async (paths: string[]) => {
        const results = [];
        for (const path of paths) {
          const reply = await fetch(path);
          const bytes = new Uint8Array(await reply.arrayBuffer());
          const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
          results.push({ status: reply.status, ok: reply.ok, type: reply.headers.get('content-type'), sha256: btoa(String.fromCharCode(...digest)) });
        }
        mosavelTest.report({ fonts: results });
        mosavelTest.quit();
      }, fonts),
    });
    expect(pageReport(run)['fonts']).toEqual(
      fonts.map((path) => ({ status: 200, ok: true, type: 'font/ttf', sha256: sha256Base64(readFileSync(join(pageDir, path))) })),
    );
  });
});

describe('the channel', () => {
  it('refuses a wrong or missing key, commands outside the grant, other windows and other origins', async () => {
    const run = await runHost({
      profile,
      script: pageScript(() => {
        const raw = (headers: Record<string, string>) =>
          fetch('ipc://localhost/dialog/open', { method: 'POST', headers, body: '{"options":{}}' });
        const host = window.__MOSAVEL_HOST__!;
        window.addEventListener('load', async () => {
          if (location.search === '?second') {
            mosavelTest.report({ secondWindow: await replyOutcome(host.invoke('dialog/open', '{"options":{}}')) });
            return;
          }
          const descriptor = Object.getOwnPropertyDescriptor(window, '__MOSAVEL_HOST__')!;
          mosavelTest.report({
            bridge: { writable: descriptor.writable, configurable: descriptor.configurable, frozen: Object.isFrozen(host), marker: window.isMosavelHost },
            wrongKey: await replyOutcome(raw({ 'X-Mosavel-Key': 'AAAAAAAAAAAAAAAAAAAA' })),
            noKey: await replyOutcome(raw({})),
            message: await replyOutcome(host.invoke('dialog/message', '{}')),
            close: await replyOutcome(host.invoke('fs/close', '{}')),
            malformed: await replyOutcome(host.invoke('fs/read-file', 'not json')),
          });
          mosavelTest.secondWindow('mosavel://localhost/index.html?second');
          await mosavelTest.told('second window reported');
          location.href = 'mosavel-test://localhost/other';
        });
      }, null),
      onEvent: (event, tell) => {
        if (event.kind === 'page' && 'secondWindow' in (event.data['value'] as object)) tell('second window reported');
      },
    });
    const report = pageReport(run);
    expect(report['bridge']).toEqual({ writable: false, configurable: false, frozen: true, marker: true });
    // The page reads these refusals at all only because they carry the CORS header.
    const refused = (text: string) => ({ status: 403, text });
    expect(report['wrongKey']).toEqual(refused('request refused'));
    expect(report['noKey']).toEqual(refused('request refused'));
    expect(report['message']).toEqual(refused('command not allowed: dialog/message'));
    expect(report['close']).toEqual(refused('command not allowed: fs/close'));
    expect(report['malformed']).toMatchObject({ status: 400 });
    expect(report['secondWindow']).toEqual(refused('command not allowed: dialog/open'));
    // Another origin gets no bridge, and its request is refused without the CORS header, so
    // that the page there cannot even read the refusal.
    expect(report['otherOrigin']).toEqual({ bridge: 'undefined', marker: 'undefined', fetch: 'failed: TypeError' });
    expect(eventsOf(run, 'channel')).toContainEqual(expect.objectContaining({ status: 403, allowOrigin: false, text: 'origin not allowed' }));
    // No dialog ran for any refused request; every reply to the program's origin can be read.
    expect(eventsOf(run, 'dialog')).toEqual([]);
    for (const reply of eventsOf(run, 'channel')) expect(reply['allowOrigin']).toBe(reply['text'] !== 'origin not allowed');
  });

  it('refuses navigation away, new windows, downloads, script dialogs and framing', async () => {
    const run = await runHost({
      profile,
      script: pageScript((stylesheet: string) => {
        const download = (href: string) => {
          const link = document.createElement('a');
          link.href = href;
          link.download = 'x.bin';
          link.click();
        };
        window.addEventListener('load', async () => {
          const opened = window.open('mosavel://localhost/index.html');
          const alerted = alert('hola');
          const confirmed = confirm('¿seguro?');
          const blob = URL.createObjectURL(new Blob(['x'], { type: 'application/octet-stream' }));
          download(blob);
          download(stylesheet);
          const frame = document.createElement('iframe');
          frame.src = '/index.html';
          document.body.append(frame);
          // Each refusal as the host reports it, so that none is still on its way at the end.
          await Promise.all([`navigation ${blob}`, 'download ', 'frame '].map((refusal) => mosavelTest.told(`refused ${refusal}`)));
          const framed = frame.contentDocument?.querySelector('[data-state]') !== null;
          location.href = 'https://example.com/';
          await mosavelTest.told('refused navigation https://example.com/');
          mosavelTest.report({ opened: opened === null, alerted: alerted === undefined, confirmed, framed, stillHere: location.href });
          mosavelTest.quit();
        });
      }, pageAssets()['index.css']!),
      onEvent: (event, tell) => {
        if (event.kind === 'refused') tell(`refused ${event.data['kind']} ${event.data['detail']}`);
      },
    });
    expect(pageReport(run)).toEqual({ opened: true, alerted: true, confirmed: false, framed: false, stillHere: 'mosavel://localhost/index.html' });
    const refused = eventsOf(run, 'refused');
    expect(refused).toContainEqual({ kind: 'script-dialog', detail: 'hola' });
    expect(refused).toContainEqual({ kind: 'script-dialog', detail: '¿seguro?' });
    expect(refused).toContainEqual({ kind: 'navigation', detail: 'https://example.com/' });
    // A blob download is a navigation away; a download of the page's own file is cancelled.
    expect(refused).toContainEqual(expect.objectContaining({ kind: 'navigation', detail: expect.stringMatching(/^blob:mosavel:\/\/localhost\//) }));
    expect(refused).toContainEqual({ kind: 'download', detail: '' });
    // The policy's frame-ancestors alone does not hold on the program's own scheme.
    expect(refused).toContainEqual({ kind: 'frame', detail: '' });
  });
});

// The bytes of a 20 MB export, the same on both sides.
function exportBytes(size: number): Uint8Array {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 2654435761) >>> 24;
  return bytes;
}

describe('the save dialog', () => {
  // A typed name without the extension whose completed file exists: the dialog comes back
  // in the folder the user typed, so that the next name lands there too.
  it('asked again about the completed name, stays in the folder the user chose', async () => {
    const chosen = mkdtempSync(join(files, 'elegida-'));
    writeFileSync(join(chosen, 'puzle.pdf'), 'earlier');
    let shown = 0;
    const typing: Promise<void>[] = [];
    const run = await runHost({
      profile,
      args: ['--real-dialogs'],
      script: pageScript(() => {
        window.addEventListener('load', async () => {
          const options = { defaultPath: 'foto-puzle.pdf', filters: [{ name: 'Documento PDF', extensions: ['pdf'] }] };
          const reply = await window.__MOSAVEL_HOST__!.invoke('dialog/save', JSON.stringify({ options }), { 'Content-Type': 'application/json' });
          mosavelTest.report({ saved: await reply.json() });
          mosavelTest.quit();
        });
      }, null),
      onEvent: (event) => {
        if (event.kind !== 'dialog-shown') return;
        shown += 1;
        typing.push(typeIntoDialog('Guardar', shown === 1 ? join(chosen, 'puzle') : 'nueva'));
      },
      timeoutMs: 60_000,
    });
    await Promise.all(typing);
    expect(shown).toBe(2);
    expect(pageReport(run)).toEqual({ saved: join(chosen, 'nueva.pdf') });
    expect(readFileSync(join(chosen, 'puzle.pdf'), 'utf8')).toBe('earlier');
  });
});

describe('the file operations', () => {
  it('reach only the files picked in this run’s dialogs, and write whole files', async () => {
    const photo = join(files, 'playa.png');
    const sibling = join(files, 'otra.png');
    writeFileSync(photo, exportBytes(300_000));
    writeFileSync(sibling, 'not picked');
    const savePath = join(files, 'puzle');
    const run = await runHost({
      profile,
      answers: [photo, 'cancel', savePath],
      script: pageScript(
        ({ photo, sibling, size }) => {
          const host = window.__MOSAVEL_HOST__!;
          const outcome = async (reply: Promise<Response>) => {
            const answer = await reply;
            return { status: answer.status, type: answer.headers.get('content-type'), text: answer.status === 200 ? undefined : await answer.text() };
          };
          const json = async (reply: Promise<Response>) => (await reply).json();
          const digest = async (buffer: ArrayBuffer) => btoa(String.fromCharCode(...new Uint8Array(await crypto.subtle.digest('SHA-256', buffer))));
          const openOptions = { options: { multiple: false, directory: false, filters: [{ name: 'Imágenes', extensions: ['jpg', 'jpeg', 'png', 'webp'] }] } };
          const saveOptions = { options: { defaultPath: 'foto-puzle.pdf', filters: [{ name: 'Documento PDF', extensions: ['pdf'] }] } };
          const jsonHeaders = { 'Content-Type': 'application/json' };
          const write = (path: string, bytes: Uint8Array<ArrayBuffer>) =>
            host.invoke('fs/write-file', bytes, { 'Content-Type': 'application/octet-stream', 'X-Mosavel-Path': encodeURIComponent(path) });
          window.addEventListener('load', async () => {
            const picked: string = await json(host.invoke('dialog/open', JSON.stringify(openOptions), jsonHeaders));
            const read = await host.invoke('fs/read-file', JSON.stringify({ path: picked }), jsonHeaders);
            const readType = read.headers.get('content-type');
            const readDigest = await digest(await read.arrayBuffer());
            const cancelled = await json(host.invoke('dialog/open', JSON.stringify(openOptions), jsonHeaders));
            const saved: string = await json(host.invoke('dialog/save', JSON.stringify(saveOptions), jsonHeaders));
            const bytes = new Uint8Array(size + 16);
            for (let i = 0; i < size; i++) bytes[i + 8] = (i * 2654435761) >>> 24;
            // A view into a larger buffer: only the view's bytes may reach the file.
            const started = performance.now();
            const big = await outcome(write(saved, bytes.subarray(8, 8 + size)));
            const writeMs = performance.now() - started;
            const readBack = await host.invoke('fs/read-file', JSON.stringify({ path: saved }), jsonHeaders);
            const bigDigest = await digest(await readBack.arrayBuffer());
            const small = await outcome(write(saved, new TextEncoder().encode('second, shorter')));
            mosavelTest.report({
              picked,
              read: { type: readType, sha256: readDigest },
              sibling: await outcome(host.invoke('fs/read-file', JSON.stringify({ path: sibling }), jsonHeaders)),
              siblingWrite: await outcome(write(sibling, new Uint8Array([1]))),
              siblingOpen: await outcome(host.invoke('fs/open', JSON.stringify({ path: sibling, options: { write: true } }), jsonHeaders)),
              cancelled,
              saved,
              big,
              bigDigest,
              small,
              writeMs,
            });
            mosavelTest.quit();
          });
        },
        { photo, sibling, size: 20_000_000 },
      ),
    });
    const report = pageReport(run);
    expect(report['picked']).toBe(photo);
    expect(report['read']).toEqual({ type: 'application/octet-stream', sha256: sha256Base64(readFileSync(photo)) });
    expect(report['sibling']).toEqual({ status: 403, type: 'text/plain; charset=utf-8', text: `forbidden path: ${sibling}` });
    expect(report['siblingWrite']).toMatchObject({ status: 403, text: `forbidden path: ${sibling}` });
    expect(report['siblingOpen']).toMatchObject({ status: 403, text: `forbidden path: ${sibling}` });
    expect(readFileSync(sibling, 'utf8')).toBe('not picked');
    expect(report['cancelled']).toBeNull();
    // The save dialog's bare name gets the filter's extension, and that path is the picked one.
    expect(report['saved']).toBe(`${savePath}.pdf`);
    expect(report['big']).toEqual({ status: 200, type: 'application/json', text: undefined });
    expect(report['bigDigest']).toBe(sha256Base64(exportBytes(20_000_000)));
    expect(report['small']).toMatchObject({ status: 200 });
    expect(readFileSync(`${savePath}.pdf`, 'utf8')).toBe('second, shorter');
    expect(existsSync(savePath)).toBe(false);
    expect(eventsOf(run, 'dialog')).toEqual([
      { kind: 'open', filters: [{ name: 'Imágenes', extensions: ['jpg', 'jpeg', 'png', 'webp'] }] },
      { kind: 'open', filters: [{ name: 'Imágenes', extensions: ['jpg', 'jpeg', 'png', 'webp'] }] },
      { kind: 'save', filters: [{ name: 'Documento PDF', extensions: ['pdf'] }], defaultPath: 'foto-puzle.pdf' },
    ]);
    console.info(`20 MB through the channel: ${(report['writeMs'] as number).toFixed(0)} ms`);

    // A restart forgets every picked path.
    const again = await runHost({
      profile,
      script: pageScript((path: string) => {
        window.addEventListener('load', async () => {
          const reply = await window.__MOSAVEL_HOST__!.invoke('fs/read-file', JSON.stringify({ path }), { 'Content-Type': 'application/json' });
          mosavelTest.report({ afterRestart: { status: reply.status, text: await reply.text() } });
          mosavelTest.quit();
        });
      }, photo),
    });
    expect(pageReport(again)['afterRestart']).toEqual({ status: 403, text: `forbidden path: ${photo}` });
  });
});

describe('a named pipe', () => {
  // With no reader, opening one for writing waits for good: every later handle call would
  // wait behind it, and the program would outlive its window.
  it('is refused at once by every file operation, and the operations after it are answered', async () => {
    const pipe = join(files, 'tubo.pdf');
    execFileSync('mkfifo', [pipe]);
    const file = join(files, 'manejado.bin');
    const run = await runHost({
      profile,
      answers: [pipe, file],
      script: pageScript(() => {
        const host = window.__MOSAVEL_HOST__!;
        const jsonHeaders = { 'Content-Type': 'application/json' };
        const text = async (reply: Promise<Response>) => `${(await reply).status} ${await (await reply).text()}`;
        const saveOptions = { options: { defaultPath: 'tubo.pdf', filters: [{ name: 'Documento PDF', extensions: ['pdf'] }] } };
        const save = async (): Promise<string> => (await host.invoke('dialog/save', JSON.stringify(saveOptions), jsonHeaders)).json();
        const open = (path: string, options: Record<string, boolean>) => text(host.invoke('fs/open', JSON.stringify({ path, options: { write: true, ...options } }), jsonHeaders));
        window.addEventListener('load', async () => {
          const pipe = await save();
          const pipeOpens = [await open(pipe, {}), await open(pipe, { append: true }), await open(pipe, { create: true, truncate: true })];
          const pipeWrite = await text(host.invoke('fs/write-file', new Uint8Array([1]), { 'X-Mosavel-Path': encodeURIComponent(pipe) }));
          const pipeRead = await text(host.invoke('fs/read-file', JSON.stringify({ path: pipe }), jsonHeaders));
          const file = await save();
          const fileOpen = await open(file, { create: true });
          const fileWrite = await text(host.invoke('fs/write', new TextEncoder().encode('after'), { 'X-Mosavel-Rid': '1' }));
          mosavelTest.report({ pipeOpens, pipeWrite, pipeRead, fileOpen, fileWrite });
          mosavelTest.quit();
        });
      }, null),
    });
    const refused = `500 not a regular file: ${pipe}`;
    expect(run.timedOut).toBe(false);
    expect(run.code).toBe(0);
    expect(pageReport(run)).toEqual({ pipeOpens: [refused, refused, refused], pipeWrite: refused, pipeRead: refused, fileOpen: '200 {"rid":1}', fileWrite: '200 5' });
    expect(readFileSync(file, 'utf8')).toBe('after');
  });
});

describe('the file-size limit', () => {
  // The program runs under a limit on the size of the files it writes (the web view's
  // processes too, so each body stays below it): an append past it is refused with the
  // system's reason and leaves its file as it was, and the program goes on.
  it('refuses an append past it, leaves the file as it was, and the program runs on', async () => {
    const limit = 16_000_000;
    const old = Buffer.alloc(12_000_000, 'o');
    const folder = mkdtempSync(join(files, 'limite-'));
    const names = ['anexado.pdf', 'manejado.pdf', 'reemplazado.pdf'];
    for (const name of names) writeFileSync(join(folder, name), old);
    const run = await runHost({
      profile,
      program: 'prlimit',
      args: [`--fsize=${limit}`, testProgram],
      answers: names.map((name) => join(folder, name)),
      script: pageScript(() => {
        const host = window.__MOSAVEL_HOST__!;
        const text = async (reply: Promise<Response>) => `${(await reply).status} ${await (await reply).text()}`;
        const pick = async (): Promise<string> => (await host.invoke('dialog/open', JSON.stringify({ options: {} }), { 'Content-Type': 'application/json' })).json();
        const write = (path: string, size: number, options?: { append: boolean }) =>
          text(host.invoke('fs/write-file', new Uint8Array(size).fill(110), {
            'X-Mosavel-Path': encodeURIComponent(path),
            ...(options ? { 'X-Mosavel-Options': encodeURIComponent(JSON.stringify(options)) } : {}),
          }));
        window.addEventListener('load', async () => {
          const [appended, handled, replaced] = [await pick(), await pick(), await pick()];
          const refused = {
            appended: await write(appended, 6_000_000, { append: true }),
            handle: [
              await text(host.invoke('fs/open', JSON.stringify({ path: handled, options: { append: true } }), { 'Content-Type': 'application/json' })),
              await text(host.invoke('fs/write', new Uint8Array(6_000_000), { 'X-Mosavel-Rid': '1' })),
            ],
          };
          mosavelTest.report({ refused, after: await write(replaced, 1000) });
          mosavelTest.quit();
        });
      }, null),
    });
    expect(pageReport(run)).toEqual({
      refused: {
        appended: `500 could not write ${join(folder, 'anexado.pdf')}: File too large`,
        handle: ['200 {"rid":1}', '500 could not write to the open file: File too large'],
      },
      after: '200 null',
    });
    expect(run.code).toBe(0);
    for (const name of ['anexado.pdf', 'manejado.pdf']) expect(readFileSync(join(folder, name)).equals(old), name).toBe(true);
    expect(readFileSync(join(folder, 'reemplazado.pdf')).equals(Buffer.alloc(1000, 'n'))).toBe(true);
    expect(readdirSync(folder).sort()).toEqual([...names].sort());
  });
});

describe('request bodies', () => {
  it('are refused past the bound with a clear reply, the file untouched; a body at the bound is written', async () => {
    const target = join(files, 'acotado.pdf');
    writeFileSync(target, 'earlier');
    const limit = 1_000_000;
    const run = await runHost({
      profile,
      args: ['--body-limit', String(limit)],
      answers: [target],
      script: pageScript((limit: number) => {
        const host = window.__MOSAVEL_HOST__!;
        const outcome = async (reply: Promise<Response>) => {
          const answer = await reply;
          return { status: answer.status, text: answer.status === 200 ? undefined : await answer.text() };
        };
        window.addEventListener('load', async () => {
          const saveOptions = { options: { defaultPath: 'acotado.pdf', filters: [{ name: 'Documento PDF', extensions: ['pdf'] }] } };
          const path: string = await (await host.invoke('dialog/save', JSON.stringify(saveOptions), { 'Content-Type': 'application/json' })).json();
          const write = (size: number) => outcome(host.invoke('fs/write-file', new Uint8Array(size).fill(9), { 'X-Mosavel-Path': encodeURIComponent(path) }));
          const over = await write(limit + 1);
          const handleOver = await outcome(host.invoke('fs/write', new Uint8Array(limit + 1), { 'X-Mosavel-Rid': '1' }));
          const atBound = await write(limit);
          mosavelTest.report({ over, handleOver, atBound });
          mosavelTest.quit();
        });
      }, limit),
    });
    const tooLarge = { status: 413, text: `request body too large: more than ${limit} bytes` };
    expect(pageReport(run)).toEqual({ over: tooLarge, handleOver: tooLarge, atBound: { status: 200, text: undefined } });
    expect(readFileSync(target).length).toBe(limit);
  });
  // A JSON command's body is read only up to its own bound: a larger one is answered at the
  // bound, never parsed (on the main thread, at many times its size, which held every other
  // request for seconds), and a small request sent right behind it is answered as well.
  it('of the JSON commands are refused past their own bound, and a request right behind is answered', async () => {
    const target = join(files, 'detras.png');
    writeFileSync(target, 'picked');
    const padded = [
      ['dialog/open', '{"options":{"pad":[PAD]}}'],
      ['dialog/save', '{"options":{"defaultPath":"x.pdf","pad":[PAD]}}'],
      ['fs/read-file', '{"path":"/x","pad":[PAD]}'],
      ['fs/open', '{"path":"/x","options":{"write":true},"pad":[PAD]}'],
    ];
    const run = await runHost({
      profile,
      answers: [target],
      script: pageScript((padded: string[][]) => {
        const host = window.__MOSAVEL_HOST__!;
        const jsonHeaders = { 'Content-Type': 'application/json' };
        window.addEventListener('load', async () => {
          const path: string = await (await host.invoke('dialog/open', '{"options":{}}', jsonHeaders)).json();
          // About 8 MB each.
          const pad = '0,'.repeat(4_000_000) + '0';
          const replies: Record<string, unknown> = {};
          for (const [command, template] of padded) {
            const large = replyOutcome(host.invoke(command!, template!.replace('PAD', pad), jsonHeaders));
            const behind = replyOutcome(host.invoke('fs/read-file', JSON.stringify({ path }), jsonHeaders));
            replies[command!] = { behind: await behind, large: await large };
          }
          mosavelTest.report({ replies });
          mosavelTest.quit();
        });
      }, padded),
    });
    const tooLarge = { status: 413, text: 'request body too large: more than 65536 bytes' };
    const commands = padded.map(([command]) => command!);
    expect(pageReport(run)['replies']).toEqual(Object.fromEntries(commands.map((command) => [command, { behind: { status: 200, text: 'picked' }, large: tooLarge }])));
    // The host answered each request once, the large one with the bound's refusal (it never
    // took in the rest of the body) and the one behind it in the same turn, in either order;
    // no dialog ran for a large one.
    const replies = eventsOf(run, 'channel').map((reply) => `${reply['command']} ${reply['status']}`);
    expect(replies.shift()).toBe('dialog/open 200');
    expect(commands.map((_, turn) => replies.slice(2 * turn, 2 * turn + 2).sort())).toEqual(commands.map((command) => [`${command} 413`, 'fs/read-file 200'].sort()));
    expect(replies).toHaveLength(2 * commands.length);
    expect(eventsOf(run, 'dialog')).toHaveLength(1);
    expect(run.code).toBe(0);
  });

  it('are text or bytes: a Blob or a FormData holding one is refused by the bridge, and the program runs on', async () => {
    const target = join(files, 'blob.pdf');
    const run = await runHost({
      profile,
      answers: [target],
      script: pageScript(() => {
        const host = window.__MOSAVEL_HOST__!;
        window.addEventListener('load', async () => {
          const saveOptions = { options: { defaultPath: 'blob.pdf', filters: [{ name: 'Documento PDF', extensions: ['pdf'] }] } };
          const path: string = await (await host.invoke('dialog/save', JSON.stringify(saveOptions), { 'Content-Type': 'application/json' })).json();
          const headers = { 'X-Mosavel-Path': encodeURIComponent(path) };
          const refusal = (body: BodyInit) => host.invoke('fs/write-file', body, headers).then(
            (reply) => `status ${reply.status}`,
            (error: Error) => `${error.name}: ${error.message}`,
          );
          const form = new FormData();
          form.append('part', new Blob(['xyz']));
          const refused = { blob: await refusal(new Blob(['xyz'])), form: await refusal(form) };
          const bytes = await host.invoke('fs/write-file', new TextEncoder().encode('%PDF'), headers);
          mosavelTest.report({ refused, bytes: bytes.status });
          mosavelTest.quit();
        });
      }, null),
    });
    const refusal = 'TypeError: The desktop host channel carries only text or bytes.';
    expect(pageReport(run)).toEqual({ refused: { blob: refusal, form: refusal }, bytes: 200 });
    expect(readFileSync(target, 'utf8')).toBe('%PDF');
    expect(run.code).toBe(0);
  });
});

describe('a request that runs out of memory', () => {
  // Under --starve every allocation of that step of that request fails. The page saves to a
  // file first, so that a read reaches its job; the request after the starved one writes it.
  const outOfMemory = { status: 500, text: 'out of memory: the request could not be handled' };
  it.each([
    ['call:fs/read-file', 'read', outOfMemory],
    ['job:fs/read-file', 'read', outOfMemory],
    ['dialog:dialog/open', 'open', outOfMemory],
    // Not even the small reply can be built: the request fails as a load.
    ['reply:fs/read-file', 'read', { failed: 'TypeError' }],
    ['asset:pdfExport.js', 'asset', outOfMemory],
  ])('(%s) is answered, and the program goes on', async (starve, request, expected) => {
    const target = join(files, 'sin-memoria.png');
    writeFileSync(target, 'earlier');
    const asset = pageAssets()['pdfExport.js']!;
    const run = await runHost({
      profile,
      answers: [target, target],
      // An asset by its path, which carries the build's content tag.
      args: ['--starve', starve.replace('asset:pdfExport.js', `asset:${asset}`)],
      script: pageScript(({ request, asset }) => {
        const host = window.__MOSAVEL_HOST__!;
        const jsonHeaders = { 'Content-Type': 'application/json' };
        window.addEventListener('load', async () => {
          const saveOptions = { options: { defaultPath: 'sin-memoria.png', filters: [] } };
          const path: string = await (await host.invoke('dialog/save', JSON.stringify(saveOptions), jsonHeaders)).json();
          const starved = {
            read: () => host.invoke('fs/read-file', JSON.stringify({ path }), jsonHeaders),
            open: () => host.invoke('dialog/open', '{"options":{}}', jsonHeaders),
            asset: () => fetch(asset),
          }[request]!;
          const reply = await replyOutcome(starved());
          const after = await replyOutcome(host.invoke('fs/write-file', 'after', { 'X-Mosavel-Path': encodeURIComponent(path) }));
          mosavelTest.report({ reply, after });
          mosavelTest.quit();
        });
      }, { request, asset }),
    });
    expect(pageReport(run)).toEqual({ reply: expected, after: { status: 200, text: 'null' } });
    expect(readFileSync(target, 'utf8')).toBe('after');
    expect(run.signal).toBeNull();
    expect(run.code).toBe(0);
  });
});

describe('closing the window', () => {
  // The page saves to each path in turn and starts every write at once; the window closes as
  // the first one starts.
  const writeAll = (bytes: number) =>
    pageScript((size: number) => {
      const host = window.__MOSAVEL_HOST__!;
      window.addEventListener('load', async () => {
        const saveOptions = { options: { defaultPath: 'cerrando.pdf', filters: [{ name: 'Documento PDF', extensions: ['pdf'] }] } };
        const paths: string[] = [];
        mosavelTest.report({ writing: true });
        for (;;) {
          const path: string | null = await (await host.invoke('dialog/save', JSON.stringify(saveOptions), { 'Content-Type': 'application/json' })).json();
          if (path === null) break;
          paths.push(path);
        }
        for (const path of paths) void host.invoke('fs/write-file', new Uint8Array(size).fill(7), { 'X-Mosavel-Path': encodeURIComponent(path) });
      });
    }, bytes);
  // Each file holds its earlier content (null: none) or the whole new one, and the folder holds
  // nothing else but the files named besides.
  const expectWholeFiles = (folder: string, earlier: Record<string, string | null>, size: number, besides: string[] = []) => {
    for (const [name, content] of Object.entries(earlier)) {
      const now = existsSync(join(folder, name)) ? readFileSync(join(folder, name)) : null;
      const wholeNew = now !== null && now.length === size && now.every((byte) => byte === 7);
      if (!wholeNew) expect(now?.toString() ?? null, name).toBe(content);
    }
    const present = Object.keys(earlier).filter((name) => existsSync(join(folder, name)));
    expect(readdirSync(folder).sort()).toEqual([...present, ...besides].sort());
  };

  it('ends the process at once, also while a file operation is still under way', async () => {
    const folder = mkdtempSync(join(files, 'parada-'));
    writeFileSync(join(folder, 'puzle.pdf'), 'earlier content');
    const run = await runHost({ profile, answers: [join(folder, 'puzle.pdf'), 'cancel'], args: ['--close-on-write', '--stall-file-jobs'], script: writeAll(1000) });
    expect(run.timedOut).toBe(false);
    expect(run.code).toBe(0);
    expect(pageReport(run)).toEqual({ writing: true });
    expectWholeFiles(folder, { 'puzle.pdf': 'earlier content' }, 1000);
  });

  it('during writes leaves each file as it was or wholly new, and no other file', async () => {
    const folder = mkdtempSync(join(files, 'cerrando-'));
    writeFileSync(join(folder, 'reemplazado.pdf'), 'earlier content');
    // A file with another link is rewritten in place: the end waits for that write.
    writeFileSync(join(folder, 'enlazado.pdf'), 'earlier content');
    linkSync(join(folder, 'enlazado.pdf'), join(folder, 'copia.pdf'));
    const names = ['reemplazado.pdf', 'enlazado.pdf', 'nuevo.pdf'];
    const size = 50_000_000;
    const run = await runHost({ profile, answers: [...names.map((name) => join(folder, name)), 'cancel'], args: ['--close-on-write'], script: writeAll(size) });
    expect(run.timedOut).toBe(false);
    expect(run.code).toBe(0);
    expectWholeFiles(folder, { 'reemplazado.pdf': 'earlier content', 'enlazado.pdf': 'earlier content', 'nuevo.pdf': null }, size, ['copia.pdf']);
    expect(readFileSync(join(folder, 'copia.pdf')).equals(readFileSync(join(folder, 'enlazado.pdf')))).toBe(true);
  });
});

describe('the profile', () => {
  it('keeps the page’s local storage across two launches', async () => {
    const own = makeProfile();
    try {
      const nonce = `${Date.now()}-${Math.random()}`;
      const first = await runHost({
        profile: own,
        script: pageScript((value: string) => {
          window.addEventListener('load', () => {
            const before = localStorage.getItem('mosavel-test');
            localStorage.setItem('mosavel-test', value);
            mosavelTest.report({ before });
            mosavelTest.quit();
          });
        }, nonce),
      });
      expect(pageReport(first)).toEqual({ before: null });
      const second = await runHost({
        profile: own,
        script: pageScript(() => {
          window.addEventListener('load', () => {
            mosavelTest.report({ after: localStorage.getItem('mosavel-test') });
            mosavelTest.quit();
          });
        }, null),
      });
      expect(pageReport(second)).toEqual({ after: nonce });
      expect(existsSync(join(own.root, 'data', 'org.mosavel.mosavel'))).toBe(true);
    } finally {
      own.remove();
    }
  });
});

describe('the page’s process ending after the page loaded', () => {
  // The program, its page's reports as they come, and a kill of its web process (SIGKILL, as a
  // crash or the system's out-of-memory killer ends it) once one is up that was not killed.
  const watchedRun = (options: Omit<RunOptions, 'onStart' | 'onEvent' | 'stop'>) => {
    const events: HostEvent[] = [];
    const killed = new Set<number>();
    const stop = new AbortController();
    let programPid = 0;
    let tell: (line: string) => void = () => undefined;
    const running = runHost({
      ...options,
      stop: stop.signal,
      onStart: (pid) => (programPid = pid),
      onEvent: (event, told) => {
        tell = told;
        events.push(event);
      },
    });
    const reports = () => events.filter((event) => event.kind === 'page').map((event) => event.data['value'] as Record<string, unknown>);
    return {
      events,
      reports,
      tell: (line: string) => tell(line),
      reported: (key: string, count = 1) => until(async () => reports().filter((report) => key in report).length >= count, `the page never reported ${key} ×${count}`),
      // Runs the test's steps; a failed one ends the program, and its failure is thrown then.
      after: async (steps: () => Promise<void>): Promise<HostRun> => {
        try {
          await steps();
        } catch (error) {
          stop.abort();
          await running;
          throw error;
        }
        return running;
      },
      killWebProcess: async () => {
        let live: number[] = [];
        await until(async () => (live = webProcessesOf(programPid).filter((pid) => !killed.has(pid))).length > 0, 'the page has no web process');
        for (const pid of live) {
          killed.add(pid);
          process.kill(pid, 'SIGKILL');
        }
      },
    };
  };
  // GLib's warnings about this machine's buses come on the same stream.
  const reloadLines = (run: HostRun) => run.stderr.split('\n').filter((line) => line.startsWith("the page's process"));

  it('loads the page again: its stored choices come back, the host keeps the picked paths, Ctrl+O opens the dialog, the program ends normally', async () => {
    const own = makeProfile();
    const photo = join(files, 'antes.png');
    writeFileSync(photo, 'picked before the crash');
    const watched = watchedRun({
      profile: own,
      answers: [photo, 'cancel'],
      script: pageScript((photo: string) => {
        const host = window.__MOSAVEL_HOST__!;
        const jsonHeaders = { 'Content-Type': 'application/json' };
        window.addEventListener('load', async () => {
          const stored = localStorage.getItem('mosavel-test-reload');
          if (stored === null) {
            localStorage.setItem('mosavel-test-reload', 'stored before the crash');
            const options = { options: { multiple: false, directory: false, filters: [{ name: 'Imágenes', extensions: ['png'] }] } };
            mosavelTest.report({ picked: await (await host.invoke('dialog/open', JSON.stringify(options), jsonHeaders)).json() });
            return;
          }
          const read = await host.invoke('fs/read-file', JSON.stringify({ path: photo }), jsonHeaders);
          const readBack = `${read.status} ${await read.text()}`;
          // The page binds its keys as it shows its empty state.
          const root = () => document.querySelector<HTMLElement>('[data-state]');
          await new Promise<void>((resolve) => {
            const check = () => (root()?.dataset['state'] === 'empty' ? resolve() : setTimeout(check, 20));
            check();
          });
          mosavelTest.report({ again: { stored, readBack } });
          await mosavelTest.told('quit');
          mosavelTest.quit();
        });
      }, photo),
    });
    let run: HostRun;
    try {
      run = await watched.after(async () => {
        await watched.reported('picked');
        await watched.killWebProcess();
        await watched.reported('again');
        await pressKeys(await findWindow('Mosavel'), 'ctrl+o');
        await until(async () => watched.events.filter((event) => event.kind === 'dialog').length === 2, 'Ctrl+O never opened the open dialog');
        watched.tell('quit');
      });
    } finally {
      own.remove();
    }
    expect(watched.reports()).toEqual([{ picked: photo }, { again: { stored: 'stored before the crash', readBack: '200 picked before the crash' } }]);
    expect(eventsOf(run, 'dialog').map((dialog) => dialog['kind'])).toEqual(['open', 'open']);
    expect(run.code).toBe(0);
    expect(reloadLines(run)).toEqual(["the page's process ended (crashed); loading the page again"]);
  });

  // A page that takes its process down as it starts would otherwise be loaded for good.
  it('ends the program with the setup report when it ends again just after the page was loaded again', async () => {
    const watched = watchedRun({ profile, script: pageScript(() => window.addEventListener('load', () => mosavelTest.report({ loaded: true })), null) });
    const run = await watched.after(async () => {
      await watched.reported('loaded');
      await watched.killWebProcess();
      await watched.reported('loaded', 2);
      await watched.killWebProcess();
    });
    expect(run.signal).toBe('SIGABRT');
    expect(reloadLines(run)).toEqual(["the page's process ended (crashed); loading the page again"]);
    expect(run.stderr).toMatch(/thread 'main' failed at host\/gtk\/main_window\.cpp:\d+:\d+:\nFailed to setup app: the web view's process ended \(crashed\)\n$/);
    expect(watched.reports()).toHaveLength(2);
  });
});

describe('start-up failures', () => {
  it('without a display: the fatal report, then SIGABRT', async () => {
    const run = await runHost({ program: shippedProgram, profile, env: { DISPLAY: undefined, WAYLAND_DISPLAY: undefined } });
    expect(run.signal).toBe('SIGABRT');
    expect(run.stderr).toMatch(
      /^thread 'main' failed at host\/gtk\/desktop_host\.cpp:\d+:\d+:\nerror while running the Mosavel application: cannot open a display\n$/,
    );
    expect(run.stdout).toBe('');
  });

  it('a web view that cannot show the page: the setup report, then SIGABRT', async () => {
    const run = await runHost({ profile, args: ['--end-web-process'] });
    expect(run.signal).toBe('SIGABRT');
    expect(run.stderr).toMatch(
      /thread 'main' failed at host\/gtk\/main_window\.cpp:\d+:\d+:\nFailed to setup app: the web view's process ended \(ended by the program\)\n$/,
    );
  });

  it('a settings thread that fails reports from that thread and aborts', async () => {
    const run = await runHost({ profile, args: ['--broken-icon'] });
    expect(run.signal).toBe('SIGABRT');
    expect(run.stderr).toMatch(
      /^thread 'host-settings' failed at host\/gtk\/desktop_host\.cpp:\d+:\d+:\nThe 16 px window icon could not be decoded: .+\n$/,
    );
  });
});
