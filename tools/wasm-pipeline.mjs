// node tools/wasm-pipeline.mjs INPUT.png [--colors N] [--detail D] [--px-per-mm P] [--json OUT.json]
// The WebAssembly build of the stage driver, run through the worker's own loader (built into
// build/node by vite.node.config.ts), with the arguments and output of build/native/mosavel-pipeline.
import { writeFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';

const name = 'wasm-pipeline';

function usage(problem) {
  process.stderr.write(
    `${name}: ${problem}\n` +
      `usage: ${name} INPUT.png [--colors N] [--detail D] [--px-per-mm P] [--json OUT.json]\n`,
  );
  process.exit(2);
}

// As strtod with nothing after the number: leading blanks, decimal or hexadecimal, inf, nan.
function parseNumber(flag, text) {
  const trimmed = text.replace(/^\s+/, '');
  const special = /^([+-]?)(inf|infinity|nan)$/i.exec(trimmed);
  if (special) {
    if (special[2].toLowerCase() === 'nan') return NaN;
    return special[1] === '-' ? -Infinity : Infinity;
  }
  const hex = /^([+-]?)0x([0-9a-f]+)$/i.exec(trimmed);
  if (hex) return (hex[1] === '-' ? -1 : 1) * Number.parseInt(hex[2], 16);
  if (!/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(trimmed)) usage(`${flag} needs a number, not "${text}"`);
  return Number(trimmed);
}

function parseOptions(args) {
  const options = { input: '', colors: 12, detail: 4, pxPerMm: 5, jsonPath: '' };
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    const value = () => {
      if (i + 1 >= args.length) usage(`${arg} needs a value`);
      return args[++i];
    };
    if (arg === '--colors') options.colors = parseNumber(arg, value());
    else if (arg === '--detail') options.detail = parseNumber(arg, value());
    else if (arg === '--px-per-mm') options.pxPerMm = parseNumber(arg, value());
    else if (arg === '--json') options.jsonPath = value();
    else if (arg.startsWith('-')) usage(`unknown option ${arg}`);
    else if (options.input === '') options.input = arg;
    else usage('only one input image');
  }
  if (options.input === '') usage('no input image');
  return options;
}

async function loadBuild() {
  try {
    return await Promise.all([
      import('../build/node/embedded-pipeline.js'),
      import('../build/node/png-read.js'),
      import('../build/node/result-json.js'),
    ]);
  } catch (error) {
    process.stderr.write(`${name}: the loader is not built (make web): ${error.message}\n`);
    process.exit(2);
  }
}

function main() {
  const options = parseOptions(process.argv.slice(2));
  return loadBuild().then(([{ embeddedPipeline }, { readPng }, { resultJson }]) => {
    let image;
    try {
      image = readPng(options.input);
    } catch (error) {
      console.log(`error: ${error.message}`);
      return 1;
    }
    const pipeline = embeddedPipeline();

    // Each stage's time is taken when the next one starts or the run ends; the lines are
    // printed after the run, so that writing them costs no stage any time.
    const lines = [];
    const start = performance.now();
    let stageStart = start;
    let current;
    const finish = (now) => {
      if (current !== undefined) lines.push(`stage ${current} ${(now - stageStart).toFixed(1)}`);
      current = undefined;
      stageStart = now;
    };
    const onStage = (stage) => {
      finish(performance.now());
      current = stage;
    };
    const request = {
      width: image.width,
      height: image.height,
      pixels: image.rgba,
      maxColors: options.colors,
      detail: options.detail,
      detailText: null,
      pxPerMm: options.pxPerMm,
    };
    let build;
    try {
      build = pipeline.run(request, onStage);
    } catch (error) {
      finish(performance.now());
      lines.push(`error: ${error instanceof Error ? error.message : String(error)}`);
      console.log(lines.join('\n'));
      return 1;
    }
    const end = performance.now();
    finish(end);
    const durationMs = Math.round(end - start);
    const { zones, colors } = build.puzzle;
    lines.push(`result zones=${zones.length} colors=${colors.length} durationMs=${durationMs}`);
    console.log(lines.join('\n'));
    if (options.jsonPath !== '') {
      try {
        writeFileSync(options.jsonPath, resultJson(build));
      } catch {
        console.log(`error: cannot write ${options.jsonPath}`);
        return 1;
      }
    }
    return 0;
  });
}

main().then((status) => {
  process.exitCode = status;
});
