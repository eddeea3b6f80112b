// node tools/compose-bench.mjs [--runs N]
// Times composePages on a real result: the coffee photograph laid out on A4 at 12 colours, its
// page grid (build/fixtures, made by `make grids`) run through the WebAssembly pipeline at
// detail 5. Prints the first call (cold, as in a fresh page) and the fastest and median of
// the warm calls.
import { existsSync } from 'node:fs';
import { performance } from 'node:perf_hooks';

const usage = 'usage: node tools/compose-bench.mjs [--runs N]';
const args = process.argv.slice(2);
let runs = 200;
if (args.length === 2 && args[0] === '--runs' && Number.isInteger(Number(args[1])) && Number(args[1]) > 0) {
  runs = Number(args[1]);
} else if (args.length !== 0) {
  console.error(`compose-bench: unknown arguments ${args.join(' ')}\n${usage}`);
  process.exit(2);
}

let modules;
try {
  modules = await Promise.all([
    import('../build/node/embedded-pipeline.js'),
    import('../build/node/png-read.js'),
    import('../build/node/page-layout.js'),
    import('../build/node/page-compose.js'),
  ]);
} catch (error) {
  console.error(`compose-bench: the Node build is missing (make web): ${error.message}`);
  process.exit(2);
}
const [{ embeddedPipeline }, { readPng }, { computePageLayout }, { composePages }] = modules;

const photo = readPng('tools/fixtures/coffee.png');
const colors = 12;
const detail = 5;
const layout = computePageLayout({ paper: 'a4', imageWidth: photo.width, imageHeight: photo.height, maxColors: colors });
const gridPath = `build/fixtures/coffee-${layout.gridWidth}x${layout.gridHeight}.png`;
if (!existsSync(gridPath)) {
  console.error(`compose-bench: ${gridPath} is missing (make grids)`);
  process.exit(2);
}
const grid = readPng(gridPath);
const { puzzle, contours } = embeddedPipeline().run(
  { width: grid.width, height: grid.height, pixels: grid.rgba, maxColors: colors, detail, detailText: null, pxPerMm: 5 },
  () => {},
);

const times = [];
for (let run = 0; run <= runs; run++) {
  const start = performance.now();
  composePages(layout, puzzle, contours);
  times.push(performance.now() - start);
}
const first = times.shift();
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
const points = contours.pointOffsets[contours.chainCount];
const labels = puzzle.zones.filter((zone) => zone.label !== null).length;
console.log(
  `composePages: coffee ${grid.width} x ${grid.height} on A4 ${layout.orientation}, ${colors} colours, detail ${detail}: ` +
    `${puzzle.zones.length} zones (${labels} labelled), ${puzzle.colors.length} colours, ` +
    `${contours.chainCount} chains, ${points} points`,
);
console.log(
  `composePages: first ${first.toFixed(2)} ms, warm min ${times[0].toFixed(2)} ms, median ${median.toFixed(2)} ms (${runs} runs)`,
);
