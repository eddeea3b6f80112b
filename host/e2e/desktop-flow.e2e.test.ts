// The page and the host together, with scripted dialogs: the page's own desktop bridge
// module against the host's four operations, and the whole tool: open a photograph,
// generate, export the PDF and both PNG images to picked paths. The latter runs once the page
// holds the application (the page shell's root with its data-state); until then it is skipped.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { eventsOf, makeProfile, pageAssets, pageReport, pageScript, type Profile, runHost, sha256Base64 } from './host-process';

const photo = fileURLToPath(new URL('../../tools/fixtures/coffee.png', import.meta.url));
const screenshot = fileURLToPath(new URL('../../build/host/desktop-ready.png', import.meta.url));

let profile: Profile;
let files: string;
let hasApplication = false;

beforeAll(async () => {
  profile = makeProfile();
  files = mkdtempSync(join(tmpdir(), 'mosavel-flow-'));
  const probe = await runHost({
    profile,
    script: pageScript(() => {
      window.addEventListener('load', () => {
        mosavelTest.report({ hasApplication: document.querySelector('[data-state]') !== null });
        mosavelTest.quit();
      });
    }, null),
  });
  hasApplication = pageReport(probe)['hasApplication'] === true;
});

afterAll(() => {
  profile?.remove();
  rmSync(files, { recursive: true, force: true });
});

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
  it('opens a photograph, generates, and exports the PDF and both PNG images', async (context) => {
    if (!hasApplication) context.skip();
    const pdf = join(files, 'coffee-puzle.pdf');
    const puzzlePng = join(files, 'coffee-puzle.png');
    const solutionPng = join(files, 'coffee-solucion.png');
    const run = await runHost({
      profile,
      answers: [photo, pdf, puzzlePng, solutionPng],
      timeoutMs: 120_000,
      onEvent: (event) => {
        if (event.kind === 'page' && (event.data['value'] as Record<string, unknown>)['ready'] !== undefined) {
          execFileSync('import', ['-window', 'root', screenshot]);
        }
      },
      script: pageScript(() => {
        const root = () => document.querySelector<HTMLElement>('[data-state]');
        // Resolves when the test holds, or (with a limit) when the limit has passed.
        const until = (test: () => boolean, limitMs = Infinity) =>
          new Promise<void>((resolve) => {
            const started = performance.now();
            const check = () => (test() || performance.now() - started > limitMs ? resolve() : setTimeout(check, 50));
            check();
          });
        const button = (text: string) => [...document.querySelectorAll('button')].find((element) => element.textContent === text)!;
        // An export disables both export buttons until it ends.
        const exportWith = async (text: string) => {
          button(text).click();
          await until(() => button(text).disabled, 2000);
          await until(() => !button(text).disabled);
        };
        window.addEventListener('load', async () => {
          await until(() => root()?.dataset['state'] === 'empty');
          button('Abrir imagen…').click();
          await until(() => root()?.dataset['state'] === 'ready' || root()?.dataset['state'] === 'error');
          mosavelTest.report({ ready: root()!.dataset['state'], pipelineMs: root()!.dataset['pipelineMs'] });
          await new Promise((resolve) => setTimeout(resolve, 1000));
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
