// The user's three choices, kept as text in the web view's local storage. Storage may be
// missing, refused or full: every failure falls back to the defaults and is never shown.
import type { PaperKey } from '../pages/layout';
import { isValidDetail, isValidMaxColors } from '../pages/layout';

export interface Preferences {
  readonly colors: number;
  readonly detail: number;
  readonly paper: PaperKey;
}

export const defaultPrefs: Preferences = { colors: 12, detail: 4, paper: 'a4' };

export const prefKeys = {
  colors: 'mosavel.colors',
  detail: 'mosavel.detail',
  paper: 'mosavel.paper',
} as const;

// The getter of `localStorage` itself throws where storage is refused (an opaque origin,
// blocked site data), so it is read inside the guard too.
export function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, text: string): void {
  try {
    localStorage.setItem(key, text);
  } catch {
    // Full or refused storage: the preferences in use stay as they are.
  }
}

// Digits only: parseInt would take "12abc" as 12 and Number would take " 12", "+12", "1e1" or "".
export function parseStoredInt(text: string | null): number {
  return text !== null && /^[0-9]+$/.test(text) ? Number(text) : Number.NaN;
}

export function loadPrefs(): Preferences {
  const colors = parseStoredInt(readStored(prefKeys.colors));
  const detail = parseStoredInt(readStored(prefKeys.detail));
  const paper = readStored(prefKeys.paper);
  return {
    colors: isValidMaxColors(colors) ? colors : defaultPrefs.colors,
    detail: isValidDetail(detail) ? detail : defaultPrefs.detail,
    paper: paper === 'a4' || paper === 'letter' ? paper : defaultPrefs.paper,
  };
}

export function savePrefs(prefs: Preferences): void {
  writeStored(prefKeys.colors, String(prefs.colors));
  writeStored(prefKeys.detail, String(prefs.detail));
  writeStored(prefKeys.paper, prefs.paper);
}
