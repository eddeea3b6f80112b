// The built page is exactly its eight files, and every name its files mention is one of them:
// the desktop host's asset table is made from this folder and serves nothing else.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { mainModuleHelperProblems, pageAssetPatterns, pageAssetProblems } from './page-assets';

const eight = [
  'index.html',
  'assets/index-D0R3L3ri.js',
  'assets/index-YwJcMEn_.css',
  'assets/pipeline.worker-BI1qYmcv.js',
  'assets/pdfExport-DaMsphzc.js',
  'assets/vadro-ELXhCpIl.js',
  'assets/AtkinsonHyperlegible-Regular-ACpYsNQc.ttf',
  'assets/AtkinsonHyperlegible-Bold-CSsrXufn.ttf',
];

// The problem of `count` files for the asset that `sample` names.
function countProblem(count: number, sample: string): string {
  return `${count} files match ${pageAssetPatterns.find((pattern) => pattern.test(sample))!.source}`;
}

describe('the list of page assets', () => {
  it('accepts the eight files in any order', () => {
    expect(pageAssetProblems(eight)).toEqual([]);
    expect(pageAssetProblems([...eight].reverse())).toEqual([]);
  });

  it.each([
    ['a source map', 'assets/index-D0R3L3ri.js.map'],
    ['a manifest', '.vite/manifest.json'],
    ['a public-folder copy', 'favicon.ico'],
    ['a shared chunk', 'assets/layout-Bq3xT0aZ.js'],
    ['a file outside assets/', 'vadro-ELXhCpIl.js'],
  ])('refuses a ninth file: %s', (_case, extra) => {
    expect(pageAssetProblems([...eight, extra])).toEqual([`unexpected file ${extra}`]);
  });

  it('names each missing file by its pattern', () => {
    const problems = pageAssetProblems(eight.filter((file) => !file.includes('vadro') && file !== 'index.html'));
    expect(problems).toEqual([countProblem(0, eight[0]!), countProblem(0, eight[5]!)]);
  });

  it.each([
    ['seven characters', 'assets/pdfExport-DaMsphz.js'],
    ['nine characters', 'assets/pdfExport-DaMsphzcc.js'],
    ['a character outside the tag alphabet', 'assets/pdfExport-DaMs.hzc.js'],
    ['no tag', 'assets/pdfExport.js'],
    ['the source name', 'assets/pdf-export-DaMsphzc.js'],
  ])('refuses a tag of %s', (_case, wrong) => {
    const files = eight.map((file) => (file.includes('pdfExport') ? wrong : file));
    expect(pageAssetProblems(files)).toEqual([`unexpected file ${wrong}`, countProblem(0, eight[4]!)]);
  });

  it('refuses two files for one asset', () => {
    const second = 'assets/index-Zz9_-aB1.css';
    expect(pageAssetProblems([...eight, second])).toEqual([countProblem(2, second)]);
  });
});

describe('the main module helpers', () => {
  const chunk = (fileName: string, isEntry: boolean, moduleIds: string[]) => ({ fileName, isEntry, moduleIds });

  it('may sit in the main chunk and nowhere else', () => {
    const main = chunk('assets/index-D0R3L3ri.js', true, ['/repo/web/main.ts', '/repo/web/pages/layout.ts', '/repo/web/pages/hex-color.ts']);
    const pdf = chunk('assets/pdfExport-DaMsphzc.js', false, ['/repo/web/pages/pdf-export.ts', '/repo/web/pages/hex-color.ts']);
    const bridge = chunk('assets/vadro-ELXhCpIl.js', false, ['/repo/web/app/desktop-platform.ts', '/repo/web/app/platform.ts']);
    expect(mainModuleHelperProblems([main])).toEqual([]);
    expect(mainModuleHelperProblems([main, pdf, bridge])).toEqual([
      'assets/pdfExport-DaMsphzc.js carries web/pages/hex-color.ts',
      'assets/vadro-ELXhCpIl.js carries web/app/platform.ts',
    ]);
  });

  it('are told apart by their whole file names', () => {
    const pdf = chunk('assets/pdfExport-DaMsphzc.js', false, ['/repo/web/pages/page-layout.ts', '/repo/web/pages/layout.test.ts']);
    expect(mainModuleHelperProblems([pdf])).toEqual([]);
  });
});

const pageDir = fileURLToPath(new URL('../build/page', import.meta.url));

function builtFiles(): string[] {
  return readdirSync(pageDir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name).slice(pageDir.length + 1))
    .sort();
}

// Run after `make page`; without the folder every check fails.
describe('the built page', () => {
  const files = existsSync(pageDir) ? builtFiles() : [];
  const text = (file: string) => readFileSync(join(pageDir, file), 'utf8');
  const named = (pattern: RegExp) => files.find((file) => pattern.test(file))!;

  it('is exactly the eight files on disk', () => {
    expect(pageAssetProblems(files)).toEqual([]);
  });

  it('holds no source map and no reference to one', () => {
    const scripts = files.filter((file) => file.endsWith('.js') || file.endsWith('.css'));
    expect(scripts.filter((file) => text(file).includes('sourceMappingURL'))).toEqual([]);
  });

  it('has a shell naming only the main script and the stylesheet, with nothing inline', () => {
    const shell = text('index.html');
    const script = named(/^assets\/index-.*\.js$/);
    const style = named(/^assets\/index-.*\.css$/);
    expect(shell).toMatch(/^<!doctype html>\s*<html lang="es">/);
    expect(shell).toContain('<meta charset="UTF-8" />');
    expect(shell).toContain('<meta name="viewport" content="width=device-width, initial-scale=1.0" />');
    expect(shell).toContain('<title>Mosavel</title>');
    expect([...shell.matchAll(/<script\b[^>]*>/g)].map(([tag]) => tag)).toEqual([`<script type="module" crossorigin src="/${script}">`]);
    expect([...shell.matchAll(/<link\b[^>]*>/g)].map(([tag]) => tag)).toEqual([`<link rel="stylesheet" crossorigin href="/${style}">`]);
    expect(shell).toMatch(/<script[^>]*><\/script>/);
    expect(shell).not.toMatch(/<style|\sstyle=/);
    expect(shell.match(/<body>([\s\S]*)<\/body>/)![1]!.trim()).toBe('<div id="app"></div>');
  });

  // The shell names the main script and the stylesheet, the main script the worker and the
  // fonts by absolute paths and the two separately loaded modules by relative ones.
  it('mentions only its own files by their tagged names', () => {
    const mentioned = new Set<string>();
    for (const file of files.filter((name) => !name.endsWith('.ttf'))) {
      for (const [, name] of text(file).matchAll(/["'`(](?:\/assets\/|\.\/)([\w.-]+-[A-Za-z0-9_-]{8}\.(?:js|css|ttf))["'`)]/g)) {
        mentioned.add(`assets/${name}`);
      }
    }
    expect([...mentioned].sort()).toEqual(files.filter((file) => file !== 'index.html'));
  });

  // mmToPt, layoutText, parseHexColor and pdfFileType, none of them copied.
  it('has a PDF module that takes four helpers from the main script', () => {
    const pdf = text(named(/^assets\/pdfExport-.*\.js$/));
    const main = named(/^assets\/index-.*\.js$/).slice('assets/'.length);
    const imports = [...pdf.matchAll(/import\s*\{([^}]*)\}\s*from\s*"\.\/([^"]+)"/g)].map(([, names, from]) => [names!.split(',').length, from]);
    expect(imports).toEqual([[4, main]]);
    expect(pdf).not.toContain('Expected a #rrggbb color');
    expect(pdf).not.toContain('Only digit strings can use');
  });
});
