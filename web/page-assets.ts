// The eight files of the built page. The build fails when its output differs, so that the
// desktop host's asset table and the page's own references can never drift apart.
import type { Plugin } from 'vite';

const tag = '[A-Za-z0-9_-]{8}';

export const pageAssetPatterns: readonly RegExp[] = [
  /^index\.html$/,
  new RegExp(`^assets/index-${tag}\\.js$`),
  new RegExp(`^assets/index-${tag}\\.css$`),
  new RegExp(`^assets/pipeline\\.worker-${tag}\\.js$`),
  new RegExp(`^assets/pdfExport-${tag}\\.js$`),
  new RegExp(`^assets/vadro-${tag}\\.js$`),
  new RegExp(`^assets/AtkinsonHyperlegible-Regular-${tag}\\.ttf$`),
  new RegExp(`^assets/AtkinsonHyperlegible-Bold-${tag}\\.ttf$`),
];

// The problems of a file list: files that match no pattern, and patterns that match no file
// or more than one.
export function pageAssetProblems(files: readonly string[]): string[] {
  const problems = files.filter((file) => !pageAssetPatterns.some((pattern) => pattern.test(file))).map((file) => `unexpected file ${file}`);
  for (const pattern of pageAssetPatterns) {
    const count = files.filter((file) => pattern.test(file)).length;
    if (count !== 1) problems.push(`${count} files match ${pattern.source}`);
  }
  return problems;
}

// What the separately loaded modules take from the main module. Where nothing in the main
// module used one, the bundler would copy it into the loaded module instead: a second version.
export const mainModuleHelpers: readonly string[] = ['web/pages/layout.ts', 'web/pages/text-layout.ts', 'web/pages/hex-color.ts', 'web/app/platform.ts'];

export interface BuiltChunk {
  readonly fileName: string;
  readonly isEntry: boolean;
  readonly moduleIds: readonly string[];
}

export function mainModuleHelperProblems(chunks: readonly BuiltChunk[]): string[] {
  return chunks
    .filter((chunk) => !chunk.isEntry)
    .flatMap((chunk) =>
      mainModuleHelpers.filter((helper) => chunk.moduleIds.some((id) => id.endsWith(`/${helper}`))).map((helper) => `${chunk.fileName} carries ${helper}`),
    );
}

export function checkPageAssets(): Plugin {
  return {
    name: 'mosavel-page-assets',
    apply: 'build',
    // After every other plugin has added its files (the page shell, the worker).
    writeBundle(_options, bundle) {
      const problems = pageAssetProblems(Object.keys(bundle));
      if (problems.length > 0) this.error(`The page build must be exactly its eight assets: ${problems.join('; ')}.`);
      const chunks = Object.values(bundle).flatMap((output) => (output.type === 'chunk' ? [output] : []));
      const copies = mainModuleHelperProblems(chunks);
      if (copies.length > 0) this.error(`The main module's helpers must stay in the main module: ${copies.join('; ')}.`);
    },
  };
}
