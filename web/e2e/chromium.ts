// Headless Debian Chromium for the browser tests: a fresh profile each launch, and the flags
// that keep it from reaching for the network this machine does not have.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { BrowserContext } from 'playwright-core';
import { chromium } from 'playwright-core';

export const chromiumFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface Browser {
  readonly context: BrowserContext;
  close(): Promise<void>;
}

// Options pass through to playwright (a download folder, a device scale factor, a viewport).
export async function launchChromium(options: Parameters<typeof chromium.launchPersistentContext>[1] = {}): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), 'mosavel-chromium-'));
  // The start and every wait for a page's state or event get this bound rather than
  // Playwright's 30 s, which a slow run on two busy cores could reach: it only ends a stuck run.
  const timeoutMs = 90_000;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: timeoutMs,
    ...options,
    args: [...chromiumFlags, ...(options.args ?? [])],
  });
  context.setDefaultTimeout(timeoutMs);
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
