// The desktop form through the host's channel, against a fake bridge that reads each request
// back as the host receives it.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createDesktopPlatform } from './desktop-platform';
import type { HostAnswer } from './fake-host-bridge';
import { bodyText, bytesReply, failureReply, fakeHostBridge, jsonReply } from './fake-host-bridge';
import { badBytesReplyMessage, badPathReplyMessage, hostBridgeName } from './host-channel';
import type { ImageFile } from './platform';
import { pdfFileType, pngFileType } from './platform';

function desktop(answers: Readonly<Record<string, HostAnswer>>, onImage: (file: ImageFile) => void = () => undefined) {
  const host = fakeHostBridge(answers);
  vi.stubGlobal('window', { [hostBridgeName]: host.bridge });
  return { platform: createDesktopPlatform({ imageFilterName: 'Imágenes', onImage }), requests: host.requests };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

const photoBytes = Uint8Array.of(0xff, 0xd8, 0xff, 0xe0, 0, 16);
const dialogFailure = 'the dialog could not be shown';

// A save dialog that picks /tmp/a.pdf, then the given answer to the write.
function savedThen(write: HostAnswer): Record<string, HostAnswer> {
  return { 'dialog/save': () => jsonReply('/tmp/a.pdf'), 'fs/write-file': write };
}

describe('desktop platform: opening', () => {
  it('asks for one image file with the image filter, and calls nothing on a cancel', async () => {
    const onImage = vi.fn();
    const { platform, requests } = desktop({ 'dialog/open': () => jsonReply(null) }, onImage);
    await expect(platform.openImage()).resolves.toBeUndefined();
    expect(requests).toHaveLength(1);
    expect(requests[0]!.command).toBe('dialog/open');
    expect(requests[0]!.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(bodyText(requests[0])).toBe(
      '{"options":{"multiple":false,"directory":false,"filters":[{"name":"Imágenes","extensions":["jpg","jpeg","png","webp"]}]}}',
    );
    expect(onImage).not.toHaveBeenCalled();
  });

  it('delivers the picked file by its name before openImage completes, and reads it afresh at each read', async () => {
    const path = 'C:\\Users\\Ana\\Fotos de playa\\playa.jpg';
    const files: ImageFile[] = [];
    let reads = 0;
    const { platform, requests } = desktop(
      {
        'dialog/open': () => jsonReply(path),
        // The file as it is at each read: here it changes between the two.
        'fs/read-file': () => bytesReply(Uint8Array.of(...photoBytes, ++reads)),
      },
      (file) => files.push(file),
    );
    await platform.openImage();
    expect(files.map((file) => file.name)).toEqual(['playa.jpg']);
    expect(requests.map((request) => request.command)).toEqual(['dialog/open']);
    const first = await files[0]!.read();
    const second = await files[0]!.read();
    expect(requests.map((request) => request.command)).toEqual(['dialog/open', 'fs/read-file', 'fs/read-file']);
    expect(bodyText(requests[1])).toBe(JSON.stringify({ path }));
    expect(requests[1]!.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(first.type).toBe('');
    expect(new Uint8Array(await first.arrayBuffer())).toEqual(Uint8Array.of(...photoBytes, 1));
    expect(new Uint8Array(await second.arrayBuffer())).toEqual(Uint8Array.of(...photoBytes, 2));
  });

  it('takes a file read as a JSON list of byte values as well', async () => {
    const files: ImageFile[] = [];
    const { platform } = desktop(
      { 'dialog/open': () => jsonReply('/home/ana/gato.png'), 'fs/read-file': () => jsonReply([...photoBytes]) },
      (file) => files.push(file),
    );
    await platform.openImage();
    expect(new Uint8Array(await (await files[0]!.read()).arrayBuffer())).toEqual(photoBytes);
  });

  it.each([
    ['a failing dialog', { 'dialog/open': () => failureReply(500, dialogFailure) }, dialogFailure],
    ['a refused request', {}, 'command not allowed: dialog/open'],
    ['a reply that is no path', { 'dialog/open': () => jsonReply(42) }, badPathReplyMessage],
  ] as const)('fails openImage on %s', async (_name, answers, text) => {
    const onImage = vi.fn();
    await expect(desktop(answers, onImage).platform.openImage()).rejects.toThrow(new Error(text));
    expect(onImage).not.toHaveBeenCalled();
  });

  const forbidden = 'forbidden path: /home/ana/gato.png';
  it.each([
    ['a forbidden path', () => failureReply(403, forbidden), forbidden],
    ['a failed read', () => failureReply(500, 'No such file or directory'), 'No such file or directory'],
    ['a JSON reply that is no list', () => jsonReply({ bytes: [1, 2] }), badBytesReplyMessage],
  ] as const)('fails the file read on %s', async (_name, answer, text) => {
    const files: ImageFile[] = [];
    const { platform } = desktop({ 'dialog/open': () => jsonReply('/home/ana/gato.png'), 'fs/read-file': answer }, (file) =>
      files.push(file),
    );
    await platform.openImage();
    await expect(files[0]!.read()).rejects.toThrow(new Error(text));
  });
});

describe('desktop platform: saving', () => {
  it('offers the suggested name with the file type filter, and yields false and writes nothing on a cancel', async () => {
    const { platform, requests } = desktop({ 'dialog/save': () => jsonReply(null) });
    await expect(platform.saveFile('foto-puzle.pdf', Uint8Array.of(1, 2), pdfFileType)).resolves.toBe(false);
    expect(requests.map((request) => request.command)).toEqual(['dialog/save']);
    expect(requests[0]!.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(bodyText(requests[0])).toBe(
      '{"options":{"defaultPath":"foto-puzle.pdf","filters":[{"name":"Documento PDF","extensions":["pdf"]}]}}',
    );
  });

  it('writes exactly the bytes of the view to the chosen path, and yields true once the write is done', async () => {
    const path = '/home/ana/Imágenes/50% #1 & más?/foto-solucion.png';
    let finishWrite: (reply: Response) => void = () => undefined;
    const { platform, requests } = desktop({
      'dialog/save': () => jsonReply(path),
      'fs/write-file': () => new Promise<Response>((resolve) => (finishWrite = resolve)),
    });
    const buffer = Uint8Array.of(7, 7, 0x89, 0x50, 0x4e, 0x47, 7);
    let saved: boolean | undefined;
    const saving = platform.saveFile('foto-solucion.png', buffer.subarray(2, 6), pngFileType);
    void saving.then((value) => (saved = value));
    await vi.waitFor(() => expect(requests).toHaveLength(2), { timeout: 60_000 });
    expect(JSON.parse(bodyText(requests[0])).options.filters).toEqual([{ name: 'Imagen PNG', extensions: ['png'] }]);
    const write = requests[1]!;
    expect(write.command).toBe('fs/write-file');
    expect(write.headers).toEqual({
      'Content-Type': 'application/octet-stream',
      'X-Mosavel-Path': encodeURIComponent(path),
    });
    expect(decodeURIComponent(write.headers['X-Mosavel-Path']!)).toBe(path);
    expect(write.body).toEqual(Uint8Array.of(0x89, 0x50, 0x4e, 0x47));
    await Promise.resolve();
    expect(saved).toBeUndefined();
    finishWrite(jsonReply(null));
    await saving;
    expect(saved).toBe(true);
  });

  it.each([
    ['a failing dialog', { 'dialog/save': () => failureReply(500, dialogFailure) }, dialogFailure],
    ['a failed write', savedThen(() => failureReply(500, 'No space left on device')), 'No space left on device'],
    ['a forbidden path', savedThen(() => failureReply(403, 'forbidden path: /tmp/a.pdf')), 'forbidden path: /tmp/a.pdf'],
  ] as const)('fails saveFile on %s', async (_name, answers, text) => {
    const { platform } = desktop(answers);
    await expect(platform.saveFile('a.pdf', Uint8Array.of(1), pdfFileType)).rejects.toThrow(new Error(text));
  });
});
