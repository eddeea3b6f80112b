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

export function checkPageAssets(): Plugin {
  return {
    name: 'mosavel-page-assets',
    apply: 'build',
    // After every other plugin has added its files (the page shell, the worker).
    writeBundle(_options, bundle) {
      const problems = pageAssetProblems(Object.keys(bundle));
      if (problems.length > 0) this.error(`The page build must be exactly its eight assets: ${problems.join('; ')}.`);
    },
  };
}
