// node tools/stage-bench.mjs --grids DIR [--runs N] [--only NAME,...]
// Runs the native and the WebAssembly build of the stage timer (mosavel-stage-timer) on the
// same raw photo grid and prints one table: each operation's fastest and median time in both
// builds, the WebAssembly/native ratio of the medians and the work it did, marking any
// operation whose outputs differ between the builds; then the peak memory of one whole run.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';

const usage = 'usage: node tools/stage-bench.mjs --grids DIR [--runs N] [--only NAME,...]';
const args = process.argv.slice(2);
const timerArgs = [];
for (let i = 0; i < args.length; i++) {
  if (['--grids', '--runs', '--only'].includes(args[i]) && i + 1 < args.length) {
    timerArgs.push(args[i], args[++i]);
  } else {
    console.error(`stage-bench: unknown argument ${args[i]}\n${usage}`);
    process.exit(2);
  }
}
if (!timerArgs.includes('--grids')) {
  console.error(`stage-bench: no --grids directory\n${usage}`);
  process.exit(2);
}
const grids = timerArgs[timerArgs.indexOf('--grids') + 1];

const builds = {
  native: ['build/native/mosavel-stage-timer', []],
  wasm: [process.execPath, ['build/wasm/mosavel-stage-timer.cjs']],
};

function runTimer(build, extraArgs, wrapper = []) {
  const [command, prefix] = builds[build];
  const [program, ...programArgs] = [...wrapper, command, ...prefix, ...extraArgs];
  const run = spawnSync(program, programArgs, { encoding: 'utf8', maxBuffer: 1 << 24 });
  if (run.error) throw run.error;
  if (run.status !== 0) {
    throw new Error(`the ${build} stage timer failed (status ${run.status}): ${(run.stdout + run.stderr).trim()}`);
  }
  return run;
}

// "time NAME runs=5 min=1.000 median=1.100 first=1.300 regions=12 digest=..." a line.
function timings(build) {
  const rows = new Map();
  for (const line of runTimer(build, timerArgs).stdout.split('\n')) {
    const [kind, name, ...fields] = line.split(' ');
    if (kind !== 'time') continue;
    const values = Object.fromEntries(fields.map((field) => field.split('=')));
    rows.set(name, values);
  }
  return rows;
}

const measured = { native: timings('native'), wasm: timings('wasm') };

const ms = (value) => (value === undefined ? '-' : Number(value).toFixed(Number(value) < 10 ? 2 : 1));
const columns = [
  ['operation', 32, 'left'],
  ['native min', 11],
  ['median', 9],
  ['wasm min', 10],
  ['median', 9],
  ['ratio', 7],
  ['runs', 6],
];
const cell = (text, [, width, side]) => (side === 'left' ? String(text).padEnd(width) : String(text).padStart(width));
const line = (cells) =>
  `${cells.slice(0, columns.length).map((text, i) => cell(text, columns[i])).join('')}  ${cells[columns.length] ?? ''}`;

console.log(`Stage timer: coffee 930 x 1240, 12 colours; times in ms; ratio = wasm median / native median`);
console.log(line([...columns.map(([title]) => title), 'work (native); first runs where cold']));
let differences = 0;
for (const [name, native] of measured.native) {
  const wasm = measured.wasm.get(name) ?? {};
  const ratio = Number(native.median) > 0 && wasm.median !== undefined ? (wasm.median / native.median).toFixed(2) : '-';
  const notes = Object.entries(native)
    .filter(([key]) => !['runs', 'min', 'median', 'first', 'digest'].includes(key))
    .map(([key, value]) => `${key}=${value}`);
  // The whole run comes first, on code as cold as a fresh worker's.
  if (name.startsWith('pipeline/')) notes.push(`first ${ms(native.first)} / ${ms(wasm.first)}`);
  if (native.digest !== wasm.digest) {
    notes.push('OUTPUTS DIFFER');
    differences++;
  }
  console.log(
    line([name, ms(native.min), ms(native.median), ms(wasm.min), ms(wasm.median), ratio, `${native.runs}/${wasm.runs ?? 0}`, notes.join(' ')]),
  );
}

// Peak memory of one run from the grid, against the same process with the grid loaded only.
const maxRssKb = (stderr) => Number(/Maximum resident set size \(kbytes\): (\d+)/.exec(stderr)?.[1]);
const moduleBytes = (stdout) => Number(/^memory moduleBytes=(\d+)$/m.exec(stdout)?.[1]);
const mib = (kb) => (Number.isFinite(kb) ? `${(kb / 1024).toFixed(1)} MiB` : '-');
console.log('\nPeak memory (maximum resident set size, /usr/bin/time -v)');
if (!existsSync('/usr/bin/time')) {
  console.log('  /usr/bin/time is missing: not measured');
} else {
  const memory = {};
  for (const build of Object.keys(builds)) {
    const idle = runTimer(build, ['--grids', grids, '--grid-only'], ['/usr/bin/time', '-v']);
    const whole = runTimer(build, ['--grids', grids, '--whole-run'], ['/usr/bin/time', '-v']);
    memory[build] = {
      idle: maxRssKb(idle.stderr),
      whole: maxRssKb(whole.stderr),
      module: moduleBytes(whole.stdout) / 1024,
      moduleIdle: moduleBytes(idle.stdout) / 1024,
      result: /^result .*$/m.exec(whole.stdout)?.[0] ?? '',
    };
  }
  const row = (title, native, wasm) => console.log(`  ${title.padEnd(44)}${native.padStart(12)}${wasm.padStart(12)}`);
  row('', 'native', 'wasm');
  row('grid loaded, no run', mib(memory.native.idle), mib(memory.wasm.idle));
  row('one whole run (detail 4, 12 colours)', mib(memory.native.whole), mib(memory.wasm.whole));
  row('  the run itself (difference)', mib(memory.native.whole - memory.native.idle), mib(memory.wasm.whole - memory.wasm.idle));
  row('module memory, grid loaded', '-', mib(memory.wasm.moduleIdle));
  row('module memory after the run', '-', mib(memory.wasm.module));
  if (memory.native.result !== memory.wasm.result) {
    console.log(`  the whole runs differ: native "${memory.native.result}", wasm "${memory.wasm.result}"`);
    differences++;
  }
}

if (differences > 0) {
  console.error(`stage-bench: ${differences} operations gave different outputs in the two builds`);
  process.exitCode = 1;
}
