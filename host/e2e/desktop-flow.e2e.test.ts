// The page and the host together, with scripted dialogs: the page's own desktop bridge
// module against the host's four operations, and the whole tool: open a photograph,
// generate, export the PDF and both PNG images to picked paths. The window as the puzzle
// first shows is left in build/host/desktop-ready.png.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { eventsOf, makeProfile, pageAssets, pageReport, pageScript, type Profile, runHost, sha256Base64 } from './host-process';

const photo = fileURLToPath(new URL('../../tools/fixtures/coffee.png', import.meta.url));
const screenshot = fileURLToPath(new URL('../../build/host/desktop-ready.png', import.meta.url));

let profile: Profile;
let files: string;

beforeAll(() => {
  profile = makeProfile();
  files = mkdtempSync(join(tmpdir(), 'mosavel-flow-'));
});

afterAll(() => {
  profile?.remove();
  rmSync(files, { recursive: true, force: true });
});

// The display shows a frame of the web view a moment after the page has painted it (up to a
// few hundred milliseconds under load): the screen is saved once two captures in a row agree.
// PPM, unlike PNG, carries no capture time, so equal screens give equal bytes.
function saveSettledScreen(file: string): void {
  let previous = Buffer.alloc(0);
  for (let attempt = 0; attempt < 30; attempt++) {
    const screen = execFileSync('import', ['-window', 'root', 'ppm:-'], { maxBuffer: 64 << 20 });
    if (screen.equals(previous)) break;
    previous = screen;
  }
  writeFileSync(file, execFileSync('convert', ['ppm:-', 'png:-'], { input: previous, maxBuffer: 64 << 20 }));
}

function pngSize(file: string): [number, number] {
  const bytes = readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe('the page’s desktop bridge', () => {
  it('opens, reads and saves through the host’s dialogs and file operations', async () => {
    const saved = join(files, 'foto-puzle');
    const run = await runHost({
      profile,
      answers: [photo, 'cancel', saved, 'cancel'],
      script: pageScript((bridgeModule: string) => {
        const digest = async (bytes: ArrayBuffer) => btoa(String.fromCharCode(...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))));
        window.addEventListener('load', async () => {
          interface Opened {
            readonly name: string;
            read(): Promise<Blob>;
          }
          interface Platform {
            openImage(): Promise<void>;
            saveFile(name: string, bytes: Uint8Array, type: unknown): Promise<boolean>;
          }
          const bridge = (await pageImport(bridgeModule)) as { createDesktopPlatform(handlers: unknown): Platform };
          const opened: Opened[] = [];
          const platform = bridge.createDesktopPlatform({ imageFilterName: 'Imágenes', onImage: (file: Opened) => opened.push(file) });
          await platform.openImage();
          await platform.openImage();
          const read = await digest(await (await opened[0]!.read()).arrayBuffer());
          const pdf = { mimeType: 'application/pdf', extension: 'pdf', filterName: 'Documento PDF' };
          const bytes = new TextEncoder().encode('..%PDF-1.7 whole content..');
          mosavelTest.report({
            names: opened.map((file) => file.name),
            read,
            saved: await platform.saveFile('foto-puzle.pdf', bytes.subarray(2, bytes.length - 2), pdf),
            cancelled: await platform.saveFile('foto-puzle.pdf', bytes, pdf),
          });
          mosavelTest.quit();
        });
      }, pageAssets()['vadro.js']!),
    });
    expect(pageReport(run)).toEqual({ names: ['coffee.png'], read: sha256Base64(readFileSync(photo)), saved: true, cancelled: false });
    expect(readFileSync(`${saved}.pdf`, 'utf8')).toBe('%PDF-1.7 whole content');
    const image = { name: 'Imágenes', extensions: ['jpg', 'jpeg', 'png', 'webp'] };
    const pdf = { name: 'Documento PDF', extensions: ['pdf'] };
    expect(eventsOf(run, 'dialog')).toEqual([
      { kind: 'open', filters: [image] },
      { kind: 'open', filters: [image] },
      { kind: 'save', filters: [pdf], defaultPath: 'foto-puzle.pdf' },
      { kind: 'save', filters: [pdf], defaultPath: 'foto-puzle.pdf' },
    ]);
  });
});

describe('the desktop tool', () => {
  it('opens a photograph, generates, and exports the PDF and both PNG images', async () => {
    const pdf = join(files, 'coffee-puzle.pdf');
    const puzzlePng = join(files, 'coffee-puzle.png');
    const solutionPng = join(files, 'coffee-solucion.png');
    const run = await runHost({
      profile,
      answers: [photo, pdf, puzzlePng, solutionPng],
      timeoutMs: 120_000,
      onEvent: (event, tell) => {
        if (event.kind === 'page' && (event.data['value'] as Record<string, unknown>)['painted'] !== undefined) {
          saveSettledScreen(screenshot);
          tell('screen saved');
        }
      },
      script: pageScript(() => {
        const root = () => document.querySelector<HTMLElement>('[data-state]');
        // Resolves when the test holds.
        const until = (test: () => boolean) =>
          new Promise<void>((resolve) => {
            const check = () => (test() ? resolve() : setTimeout(check, 50));
            check();
          });
        const button = (text: string) => [...document.querySelectorAll('button')].find((element) => element.textContent === text)!;
        // An export disables both export buttons until it ends.
        const exportWith = async (text: string) => {
          button(text).click();
          await until(() => button(text).disabled);
          await until(() => !button(text).disabled);
        };
        // The state's own frame: its transitions (the preview fading in) ended, then one frame
        // painted after them, as a frame's callbacks run before it is painted.
        const painted = async () => {
          await Promise.all(document.getAnimations().map((animation) => animation.finished));
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        };
        window.addEventListener('load', async () => {
          await until(() => root()?.dataset['state'] === 'empty');
          button('Abrir imagen…').click();
          await until(() => root()?.dataset['state'] === 'ready' || root()?.dataset['state'] === 'error');
          mosavelTest.report({ ready: root()!.dataset['state'], pipelineMs: root()!.dataset['pipelineMs'] });
          await painted();
          mosavelTest.report({ painted: true });
          // The test saves the screen meanwhile (a few captures); an export would change the
          // window under it.
          await mosavelTest.told('screen saved');
          await exportWith('Exportar PDF…');
          await exportWith('Exportar PNG…');
          mosavelTest.report({ exported: true });
          mosavelTest.quit();
        });
      }, null),
    });
    expect(pageReport(run)).toMatchObject({ ready: 'ready', exported: true });
    expect(eventsOf(run, 'dialog')).toEqual([
      { kind: 'open', filters: [{ name: 'Imágenes', extensions: ['jpg', 'jpeg', 'png', 'webp'] }] },
      { kind: 'save', filters: [{ name: 'Documento PDF', extensions: ['pdf'] }], defaultPath: 'coffee-puzle.pdf' },
      { kind: 'save', filters: [{ name: 'Imagen PNG', extensions: ['png'] }], defaultPath: 'coffee-puzle.png' },
      { kind: 'save', filters: [{ name: 'Imagen PNG', extensions: ['png'] }], defaultPath: 'coffee-solucion.png' },
    ]);
    expect(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' })).toMatch(/^Pages:\s+2$/m);
    // A4 at 300 dots per inch, in either orientation; both pages alike.
    const size = pngSize(puzzlePng);
    expect([[2480, 3508], [3508, 2480]]).toContainEqual(size);
    expect(pngSize(solutionPng)).toEqual(size);
  });
});
