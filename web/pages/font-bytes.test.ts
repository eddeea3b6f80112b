import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { boldFontUrl, regularFontUrl } from './fonts';

// A fake fetch: each path answers with its bytes, a status, or a failed request.
type Answer = { status: number; body?: number[] } | Error;

function stubFetch(answers: (path: string) => Answer) {
  const fetch = vi.fn(async (path: string) => {
    const answer = answers(path);
    if (answer instanceof Error) throw answer;
    return new Response(answer.body === undefined ? null : Uint8Array.from(answer.body), { status: answer.status });
  });
  vi.stubGlobal('fetch', fetch);
  return fetch;
}

// A fresh module a test, so that each starts without a load.
const freshModule = () => import('./font-bytes');

beforeEach(() => {
  vi.resetModules();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('fetchBytes', () => {
  it('returns the whole body', async () => {
    stubFetch(() => ({ status: 200, body: [0, 1, 255] }));
    const { fetchBytes } = await freshModule();
    expect(await fetchBytes('/assets/a.ttf')).toEqual(Uint8Array.of(0, 1, 255));
  });

  it.each([404, 500, 304])('fails on HTTP %i with the path as requested', async (status) => {
    stubFetch(() => ({ status }));
    const { fetchBytes } = await freshModule();
    await expect(fetchBytes('/assets/a b.ttf')).rejects.toThrow(new Error(`/assets/a b.ttf could not be loaded (HTTP ${status}).`));
  });

  it('passes a failed request through unchanged', async () => {
    const failure = new TypeError('Failed to fetch');
    stubFetch(() => failure);
    const { fetchBytes } = await freshModule();
    await expect(fetchBytes('/assets/a.ttf')).rejects.toBe(failure);
  });
});

describe('loadFontBytes', () => {
  const fonts = (path: string): Answer => ({ status: 200, body: path === regularFontUrl ? [1] : [2] });

  it('fetches both files at once, regular first, and shares the one load', async () => {
    const fetch = stubFetch(fonts);
    const { loadFontBytes } = await freshModule();
    const first = loadFontBytes();
    expect(fetch.mock.calls.map(([path]) => path)).toEqual([regularFontUrl, boldFontUrl]);
    expect(loadFontBytes()).toBe(first);
    expect(await first).toEqual({ regular: Uint8Array.of(1), bold: Uint8Array.of(2) });
    expect(await loadFontBytes()).toBe(await first);
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it.each([
    { name: 'a bad status', answer: { status: 503 }, failure: new Error(`${boldFontUrl} could not be loaded (HTTP 503).`) },
    { name: 'a failed request', answer: new TypeError('Failed to fetch'), failure: new TypeError('Failed to fetch') },
  ])('rejects on $name and loads both files again at the next call', async ({ answer, failure }) => {
    let broken = true;
    const fetch = stubFetch((path) => (broken && path === boldFontUrl ? answer : fonts(path)));
    const { loadFontBytes } = await freshModule();
    const [first, second] = [loadFontBytes(), loadFontBytes()];
    await expect(first).rejects.toThrow(failure);
    await expect(second).rejects.toThrow(failure);

    broken = false;
    expect(await loadFontBytes()).toEqual({ regular: Uint8Array.of(1), bold: Uint8Array.of(2) });
    expect(fetch.mock.calls.map(([path]) => path)).toEqual([regularFontUrl, boldFontUrl, regularFontUrl, boldFontUrl]);
  });
});
