// node tools/bench.mjs [--runs N] [--colors N] [--detail D] GRID.png...
// Runs the native and the WebAssembly stage driver several times on each grid and prints each
// stage's median time in both builds and their ratio: what the worker costs against native code.
import { spawnSync } from 'node:child_process';
import { basename } from 'node:path';

const args = process.argv.slice(2);
let runs = 5;
const settings = [];
const grids = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--runs') runs = Number(args[++i]);
  else if (args[i] === '--colors' || args[i] === '--detail') settings.push(args[i], args[++i]);
  else grids.push(args[i]);
}
if (grids.length === 0 || !(runs >= 1)) {
  console.error('usage: node tools/bench.mjs [--runs N] [--colors N] [--detail D] GRID.png...');
  process.exit(2);
}

const builds = {
  native: (grid) => ['build/native/mosavel-pipeline', [grid, ...settings]],
  wasm: (grid) => [process.execPath, ['tools/wasm-pipeline.mjs', grid, ...settings]],
};

// One run: the milliseconds of each stage, the duration and the last line (result or error).
function runOnce(build, grid) {
  const [command, commandArgs] = builds[build](grid);
  const run = spawnSync(command, commandArgs, { encoding: 'utf8' });
  if (run.error) throw run.error;
  const stages = new Map();
  let outcome = '';
  let durationMs;
  for (const line of run.stdout.split('\n')) {
    const stage = /^stage (\S+) ([\d.]+)$/.exec(line);
    if (stage) stages.set(stage[1], Number(stage[2]));
    const result = /^result .* durationMs=(\d+)$/.exec(line);
    if (result) durationMs = Number(result[1]);
    if (line.startsWith('result') || line.startsWith('error')) outcome = line.replace(/ durationMs=\d+$/, '');
  }
  if (run.status !== 0 && !outcome.startsWith('error')) {
    throw new Error(`${command} failed on ${grid}: ${run.stderr.trim()}`);
  }
  return { stages, durationMs, outcome };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const format = (ms) => (ms === undefined ? '-' : ms.toFixed(1));
console.log(`${runs} runs of each build a grid${settings.length > 0 ? `, ${settings.join(' ')}` : ''}; medians in ms`);
for (const grid of grids) {
  const measured = {};
  for (const build of Object.keys(builds)) {
    measured[build] = Array.from({ length: runs }, () => runOnce(build, grid));
  }
  console.log(`\n${basename(grid)}: ${measured.native[0].outcome}`);
  if (measured.wasm[0].outcome !== measured.native[0].outcome) {
    console.log(`  WebAssembly: ${measured.wasm[0].outcome}`);
  }
  console.log(`  ${'stage'.padEnd(10)}${'native'.padStart(10)}${'wasm'.padStart(10)}${'ratio'.padStart(8)}`);
  const rows = [...measured.native[0].stages.keys()].map((stage) => [
    stage,
    (build) => measured[build].map((run) => run.stages.get(stage) ?? NaN),
  ]);
  // A failed run has no duration: its total is the sum of the stages it ran.
  const total = (run) => run.durationMs ?? [...run.stages.values()].reduce((a, b) => a + b, 0);
  rows.push(['total', (build) => measured[build].map(total)]);
  for (const [stage, times] of rows) {
    const native = median(times('native'));
    const wasm = median(times('wasm'));
    const ratio = native > 0 ? (wasm / native).toFixed(2) : '-';
    console.log(`  ${stage.padEnd(10)}${format(native).padStart(10)}${format(wasm).padStart(10)}${ratio.padStart(8)}`);
  }
}
