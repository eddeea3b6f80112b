// The folder copy that leaves unchanged files alone: after it, the target holds exactly the
// source's files, and only the files whose bytes changed carry a new time stamp.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const tool = fileURLToPath(new URL('./copy-changed.mjs', import.meta.url));
const oldSeconds = 1_000_000_000;

function writeFiles(root: string, files: Record<string, string>): void {
  for (const [file, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, file)), { recursive: true });
    writeFileSync(join(root, file), text);
  }
}

// Each file of the target before the copy and of the source, and what the target must hold.
const cases: readonly { file: string; before?: string; source?: string }[] = [
  { file: 'index.html', before: '<html>', source: '<html>' },
  { file: 'assets/index-AAAAAAAA.js', before: 'old tag' },
  { file: 'assets/index-BBBBBBBB.js', source: 'new tag' },
  { file: 'assets/font.ttf', before: 'glyphs', source: 'glyphs' },
  { file: 'assets/style.css', before: 'a{}', source: 'b{}' },
  { file: 'assets/size.txt', before: 'short', source: 'longer text' },
  { file: 'gone/only.txt', before: 'x' },
  { file: 'swap/inner.txt', before: 'a folder becomes a file' },
  { file: 'swap', source: 'now a file' },
];

describe('copy-changed', () => {
  it('leaves the target exactly the source, rewriting only changed files', () => {
    const work = mkdtempSync(join(tmpdir(), 'copy-changed-'));
    const from = join(work, 'from');
    const to = join(work, 'to');
    writeFiles(from, Object.fromEntries(cases.flatMap((entry) => (entry.source === undefined ? [] : [[entry.file, entry.source]]))));
    writeFiles(to, Object.fromEntries(cases.flatMap((entry) => (entry.before === undefined ? [] : [[entry.file, entry.before]]))));
    for (const entry of cases) if (entry.before !== undefined) utimesSync(join(to, entry.file), oldSeconds, oldSeconds);

    execFileSync(process.execPath, [tool, from, to]);

    for (const entry of cases) {
      const target = join(to, entry.file);
      if (entry.source === undefined) {
        expect(existsSync(target), entry.file).toBe(false);
        continue;
      }
      expect(readFileSync(target, 'utf8'), entry.file).toBe(entry.source);
      const kept = entry.before === entry.source;
      expect(statSync(target).mtimeMs === oldSeconds * 1000, entry.file).toBe(kept);
    }
    expect(existsSync(join(to, 'gone')), 'the emptied folder').toBe(false);
  });

  it('fills a missing target and refuses a missing source', () => {
    const work = mkdtempSync(join(tmpdir(), 'copy-changed-'));
    writeFiles(join(work, 'from'), { 'a/b.txt': 'b' });
    execFileSync(process.execPath, [tool, join(work, 'from'), join(work, 'to')]);
    expect(readFileSync(join(work, 'to/a/b.txt'), 'utf8')).toBe('b');

    const missing = spawnSync(process.execPath, [tool, join(work, 'none'), join(work, 'to')], { encoding: 'utf8' });
    expect(missing.status).toBe(1);
    expect(missing.stderr).toContain('is not a folder');
    expect(readFileSync(join(work, 'to/a/b.txt'), 'utf8'), 'a refused copy leaves the target').toBe('b');
  });
});
