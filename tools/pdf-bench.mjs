// node tools/pdf-bench.mjs [--runs N]
// Times writePdf on both pages of a real result: the coffee photograph laid out on A4 at 12
// colours, its page grid (build/fixtures, made by `make grids`) run through the WebAssembly
// pipeline at detail 5 and composed. In Node.js the writes run in a child process of their
// own, so that its peak resident memory above the loaded pages is the writer's alone, not the
// pipeline's; then in headless Chromium through the PDF writer's browser harness
// (web/pages/e2e/pdf), as the page runs it. Prints the first write (cold, as in a fresh
// page), the fastest and median of the others, the peak memory and the file size.
import { fork } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { coffeePageResult, inHarnessPage, loadNodeBuild, loadTypeScript, median, parseRuns } from './script-support.mjs';

// The child: receives the pages, writes them `runs` + 1 times and reports.
async function measure() {
  const [{ writePdf }] = await loadNodeBuild('pdf-bench', ['page-pdf']);
  process.once('message', async ({ pages, runs }) => {
    const fonts = {
      regular: new Uint8Array(readFileSync('web/AtkinsonHyperlegible-Regular.ttf')),
      bold: new Uint8Array(readFileSync('web/AtkinsonHyperlegible-Bold.ttf')),
    };
    globalThis.gc();
    const baseline = process.memoryUsage().rss;
    const times = [];
    let size = 0;
    let peak = 0;
    for (let run = 0; run <= runs; run++) {
      const start = performance.now();
      size = (await writePdf(pages, fonts)).length;
      times.push(performance.now() - start);
      // The first write's peak, as one export in a page; maxRSS is in kibibytes.
      if (run === 0) peak = process.resourceUsage().maxRSS * 1024;
    }
    process.send({ times, size, baseline, peak }, () => process.exit(0));
  });
}

// The same pages written in headless Chromium; the page fetches its fonts and loads the PDF
// module before the first timed write. Not in the measuring child, whose memory is the writer's.
async function measureInChromium(pages, runs) {
  const [{ plainPage }] = await loadTypeScript(['web/pages/e2e/pdf/harness-config.ts']);
  const { times } = await inHarnessPage('pages/e2e/pdf', (page) =>
    page.evaluate(([pages, count]) => window.pdfHarness.write(pages, count), [pages.map(plainPage), runs + 1]),
  );
  return times;
}

function summary(times) {
  const [first, ...others] = times;
  return `first ${first.toFixed(1)} ms, warm min ${Math.min(...others).toFixed(1)} ms, median ${median(others).toFixed(1)} ms (${others.length} runs)`;
}

async function main() {
  const runs = parseRuns('pdf-bench', 10);
  const [{ composePages }] = await loadNodeBuild('pdf-bench', ['page-compose']);
  const { colors, detail, layout, grid, puzzle, contours } = await coffeePageResult('pdf-bench');
  const { puzzle: puzzlePage, solution } = composePages(layout, puzzle, contours);
  const pages = [puzzlePage, solution];

  // Structured cloning keeps the Float64Arrays; shared items arrive as one object, as composed.
  const child = fork(fileURLToPath(import.meta.url), ['--measure'], { execArgv: ['--expose-gc'], serialization: 'advanced' });
  const report = await new Promise((resolve, reject) => {
    child.once('message', resolve);
    child.once('exit', (code) => reject(new Error(`pdf-bench: the measuring process ended with ${code}`)));
    child.send({ pages, runs });
  });

  const chromiumTimes = await measureInChromium(pages, runs);

  const points = (page) =>
    page.items.reduce((sum, item) => sum + (item.kind === 'path' ? item.subpaths.reduce((n, subpath) => n + subpath.points.length / 2, 0) : 0), 0);
  const texts = (page) => page.items.filter((item) => item.kind === 'text').length;
  const { times, size, baseline, peak } = report;
  const mib = (bytes) => (bytes / 2 ** 20).toFixed(1);
  console.log(
    `writePdf: coffee ${grid.width} x ${grid.height} on A4 ${layout.orientation}, ${colors} colours, detail ${detail}: ` +
      `${puzzle.zones.length} zones, puzzle page ${points(puzzlePage)} points and ${texts(puzzlePage)} texts, ` +
      `solution page ${points(solution)} points and ${texts(solution)} texts; file ${size} bytes (${(size / 1024).toFixed(0)} KiB)`,
  );
  console.log(
    `writePdf in Node.js: ${summary(times)}; peak of one write ${mib(peak - baseline)} MiB above the loaded pages (${mib(peak)} MiB resident)`,
  );
  console.log(`writePdf in Chromium: ${summary(chromiumTimes)}`);
}

if (process.argv.includes('--measure')) await measure();
else await main();
