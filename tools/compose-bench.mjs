// node tools/compose-bench.mjs [--runs N]
// Times composePages on a real result: the coffee photograph laid out on A4 at 12 colours, its
// page grid (build/fixtures, made by `make grids`) run through the WebAssembly pipeline at
// detail 5. Prints the first call (cold, as in a fresh page) and the fastest and median of
// the warm calls.
import { performance } from 'node:perf_hooks';
import { coffeePageResult, loadNodeBuild, median, parseRuns } from './script-support.mjs';

const runs = parseRuns('compose-bench', 200);
const [{ composePages }] = await loadNodeBuild('compose-bench', ['page-compose']);
const { colors, detail, layout, grid, puzzle, contours } = await coffeePageResult('compose-bench');

const times = [];
for (let run = 0; run <= runs; run++) {
  const start = performance.now();
  composePages(layout, puzzle, contours);
  times.push(performance.now() - start);
}
const first = times.shift();
const points = contours.pointOffsets[contours.chainCount];
const labels = puzzle.zones.filter((zone) => zone.label !== null).length;
console.log(
  `composePages: coffee ${grid.width} x ${grid.height} on A4 ${layout.orientation}, ${colors} colours, detail ${detail}: ` +
    `${puzzle.zones.length} zones (${labels} labelled), ${puzzle.colors.length} colours, ` +
    `${contours.chainCount} chains, ${points} points`,
);
console.log(
  `composePages: first ${first.toFixed(2)} ms, warm min ${Math.min(...times).toFixed(2)} ms, median ${median(times).toFixed(2)} ms (${runs} runs)`,
);
