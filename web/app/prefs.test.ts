import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultPrefs, loadPrefs, parseStoredInt, prefKeys, readStored, savePrefs, writeStored } from './prefs';

// A storage over a map, which can be told to refuse reads or writes as a browser does when
// site data is blocked or the quota is used up.
function fakeStorage(entries: Record<string, string> = {}, fail: { read?: boolean; write?: boolean } = {}) {
  const map = new Map(Object.entries(entries));
  const writes: string[] = [];
  return {
    map,
    writes,
    getItem(key: string): string | null {
      if (fail.read) throw new DOMException('refused', 'SecurityError');
      return map.get(key) ?? null;
    },
    setItem(key: string, text: string): void {
      if (fail.write) throw new DOMException('full', 'QuotaExceededError');
      writes.push(key);
      map.set(key, text);
    },
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
  delete (globalThis as { localStorage?: unknown }).localStorage;
});

describe('parseStoredInt', () => {
  it.each([
    ['12', 12],
    ['007', 7],
    ['0', 0],
    ['', Number.NaN],
    [' 12', Number.NaN],
    ['12 ', Number.NaN],
    ['+12', Number.NaN],
    ['-3', Number.NaN],
    ['1.5', Number.NaN],
    ['12.', Number.NaN],
    ['1e1', Number.NaN],
    ['0x1f', Number.NaN],
    ['12abc', Number.NaN],
    ['١٢', Number.NaN],
    [null, Number.NaN],
  ])('%j gives %d', (text, expected) => {
    expect(parseStoredInt(text)).toBe(expected);
  });
});

describe('loadPrefs', () => {
  it.each([
    ['nothing stored', {}, defaultPrefs],
    ['valid values', { colors: '30', detail: '1', paper: 'letter' }, { colors: 30, detail: 1, paper: 'letter' }],
    ['leading zeros', { colors: '007', detail: '05', paper: 'a4' }, { colors: 7, detail: 5, paper: 'a4' }],
    ['the lowest colour count', { colors: '2' }, { ...defaultPrefs, colors: 2 }],
    ['colours out of range', { colors: '31', detail: '0' }, defaultPrefs],
    ['one colour', { colors: '1', detail: '6' }, defaultPrefs],
    ['a blank', { colors: ' 7', detail: '3 ' }, defaultPrefs],
    ['a sign', { colors: '+7', detail: '-3' }, defaultPrefs],
    ['a decimal point', { colors: '7.0', detail: '3.' }, defaultPrefs],
    ['empty texts', { colors: '', detail: '', paper: '' }, defaultPrefs],
    ['paper in capitals', { paper: 'A4' }, defaultPrefs],
    ['paper with a blank', { paper: 'letter ' }, defaultPrefs],
    ['another paper', { paper: 'a3' }, defaultPrefs],
    ['each value on its own', { colors: '9', detail: 'x', paper: 'letter' }, { colors: 9, detail: 4, paper: 'letter' }],
  ])('%s', (_name, stored: Partial<Record<keyof typeof prefKeys, string>>, expected) => {
    const entries = Object.fromEntries(Object.entries(stored).map(([field, text]) => [prefKeys[field as keyof typeof prefKeys], text]));
    vi.stubGlobal('localStorage', fakeStorage(entries));
    expect(loadPrefs()).toEqual(expected);
  });

  it('falls back to the defaults when storage refuses reads, is absent, or its getter throws', () => {
    vi.stubGlobal('localStorage', fakeStorage({ [prefKeys.colors]: '7' }, { read: true }));
    expect(loadPrefs()).toEqual(defaultPrefs);
    vi.unstubAllGlobals();
    expect(loadPrefs()).toEqual(defaultPrefs);
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      get() {
        throw new DOMException('blocked', 'SecurityError');
      },
    });
    expect(readStored(prefKeys.colors)).toBeNull();
    expect(loadPrefs()).toEqual(defaultPrefs);
    expect(() => writeStored(prefKeys.colors, '7')).not.toThrow();
  });
});

describe('savePrefs', () => {
  it('writes colours, detail and paper in that order, and loads back the same record', () => {
    const storage = fakeStorage();
    vi.stubGlobal('localStorage', storage);
    savePrefs({ colors: 7, detail: 2, paper: 'letter' });
    expect(storage.writes).toEqual([prefKeys.colors, prefKeys.detail, prefKeys.paper]);
    expect(Object.fromEntries(storage.map)).toEqual({ 'mosavel.colors': '7', 'mosavel.detail': '2', 'mosavel.paper': 'letter' });
    expect(loadPrefs()).toEqual({ colors: 7, detail: 2, paper: 'letter' });
  });

  it('ignores a storage that refuses writes', () => {
    vi.stubGlobal('localStorage', fakeStorage({}, { write: true }));
    expect(() => savePrefs(defaultPrefs)).not.toThrow();
  });
});
