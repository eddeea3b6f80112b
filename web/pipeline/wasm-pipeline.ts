// The whole TypeScript side of the WebAssembly bridge: instantiates the pipeline module,
// copies a grid in, runs it and copies the result's arrays out into records of their own.
import type { PipelineStage } from '../shared/pipeline-messages';
import { pipelineStages } from '../shared/pipeline-messages';
import type { ContourSet, FinalColor, Puzzle, Zone } from '../shared/puzzle';
import { outOfMemoryMessage } from './error-texts';

// One run's arguments, as the C interface takes them. `detailText` names a detail value that
// was not a number, so that the error can quote it as it was sent ("" and [] give empty
// text); null when the detail was a number.
export interface PipelineRequest {
  readonly width: number;
  readonly height: number;
  readonly pixels: Uint8Array | Uint8ClampedArray;
  readonly maxColors: number;
  readonly detail: number;
  readonly detailText: string | null;
  readonly pxPerMm: number;
}

export interface PipelineBuild {
  readonly puzzle: Puzzle;
  readonly contours: ContourSet;
}

export interface WasmPipeline {
  // Runs synchronously; `onStage` is called as each stage begins. Throws the pipeline's own
  // error, with its fixed message, when the run fails.
  run(request: PipelineRequest, onStage: (stage: PipelineStage) => void): PipelineBuild;
}

interface PipelineExports {
  readonly memory: WebAssembly.Memory;
  _initialize(): void;
  malloc(bytes: number): number;
  free(address: number): void;
  mosavel_run(
    pixels: number,
    pixelBytes: number,
    width: number,
    height: number,
    maxColors: number,
    detail: number,
    detailText: number,
    detailTextBytes: number,
    pxPerMm: number,
  ): number;
  mosavel_run_words(run: number): number;
  mosavel_release(run: number): void;
}

// The word table's arrays, in its order: element type and count of each follow its address.
const runArrays = [
  'regions',
  'colorIndices',
  'zoneColors',
  'zoneAreas',
  'zoneLabels',
  'colorOklab',
  'colorRgb',
  'colorHex',
  'colorPixels',
  'pointOffsets',
  'points',
  'chainLeft',
  'chainRight',
  'chainClosed',
  'regionRingOffsets',
  'ringUseOffsets',
  'ringUses',
] as const;
type RunArray = (typeof runArrays)[number];
const headerWords = 3;
const tableWords = headerWords + 2 * runArrays.length;

interface TypedArrayType<T> {
  new (buffer: ArrayBuffer, byteOffset: number, length: number): T;
}

const textDecoder = new TextDecoder('utf-8', { fatal: false });
const textEncoder = new TextEncoder();

// A call that fails inside the module (a trap) may leave its memory and stack in any state,
// so the next run gets a fresh instance; after every other run the instance is reused.
export function createWasmPipeline(module: WebAssembly.Module): WasmPipeline {
  // The stage import calls `onStage` of the run in progress.
  interface PipelineInstance {
    exports: PipelineExports;
    onStage: (index: number) => void;
  }
  let current: PipelineInstance | undefined;

  function instantiate(): PipelineInstance {
    const state: PipelineInstance = { exports: undefined as unknown as PipelineExports, onStage: () => {} };
    const instance = new WebAssembly.Instance(module, {
      env: {
        mosavel_stage: (index: number) => state.onStage(index),
        // Views are made afresh from memory.buffer after every call, so growth needs nothing.
        emscripten_notify_memory_growth: () => {},
      },
      wasi_snapshot_preview1: {
        proc_exit: (code: number) => {
          throw new Error(`The pipeline module exited with status ${code}.`);
        },
      },
    });
    state.exports = instance.exports as unknown as PipelineExports;
    state.exports._initialize();
    return state;
  }

  function run(request: PipelineRequest, onStage: (stage: PipelineStage) => void): PipelineBuild {
    const state = (current ??= instantiate());
    const { exports } = state;
    // A failure of the stage callback must not unwind through the module's frames: it is kept,
    // later stages are no longer reported, and it ends the run once the module returns.
    let stageFailure: { error: unknown } | undefined;
    state.onStage = (index) => {
      if (stageFailure) return;
      try {
        onStage(pipelineStages[index] as PipelineStage);
      } catch (error) {
        stageFailure = { error };
      }
    };
    let runAt: number;
    try {
      runAt = callRun(exports, request);
    } catch (error) {
      current = undefined;
      throw error;
    } finally {
      state.onStage = () => {};
    }
    try {
      if (stageFailure) throw stageFailure.error;
      return readRun(exports, runAt, request);
    } finally {
      exports.mosavel_release(runAt);
    }
  }

  return { run };
}

function callRun(exports: PipelineExports, request: PipelineRequest): number {
  const pixelBytes = request.pixels.length;
  const text = request.detailText === null ? null : textEncoder.encode(request.detailText);
  const pixelsAt = allocate(exports, pixelBytes);
  let textAt = 0;
  try {
    // The module reads a null text address as "no text": empty text still gets a byte, so
    // that its address is never null.
    if (text !== null) {
      textAt = allocate(exports, Math.max(text.length, 1));
      new Uint8Array(exports.memory.buffer, textAt, text.length).set(text);
    }
    new Uint8Array(exports.memory.buffer, pixelsAt, pixelBytes).set(request.pixels);
    const runAt = exports.mosavel_run(
      pixelsAt,
      pixelBytes,
      request.width,
      request.height,
      request.maxColors,
      request.detail,
      textAt,
      text?.length ?? 0,
      request.pxPerMm,
    );
    if (runAt === 0) throw new RangeError(outOfMemoryMessage);
    return runAt;
  } finally {
    exports.free(textAt);
    exports.free(pixelsAt);
  }
}

// malloc(0) may answer null, which free accepts; any other null is a failed allocation. A size
// beyond 32 bits would wrap on its way into the module.
function allocate(exports: PipelineExports, bytes: number): number {
  if (bytes > 0xffffffff) throw new RangeError(outOfMemoryMessage);
  const address = exports.malloc(bytes);
  if (address === 0 && bytes > 0) throw new RangeError(outOfMemoryMessage);
  return address;
}

function readRun(exports: PipelineExports, runAt: number, request: PipelineRequest): PipelineBuild {
  const buffer = exports.memory.buffer;
  const words = new Uint32Array(buffer, exports.mosavel_run_words(runAt), tableWords);
  if (words[0] !== 1) {
    throw new Error(textDecoder.decode(new Uint8Array(buffer, words[1] ?? 0, words[2] ?? 0)));
  }
  // The module's memory cannot be transferred to the page: every array is copied into a
  // buffer of its own.
  function copy<T extends { slice(): T }>(type: TypedArrayType<T>, name: RunArray): T {
    const index = headerWords + 2 * runArrays.indexOf(name);
    return new type(buffer, words[index] ?? 0, words[index + 1] ?? 0).slice();
  }
  const zoneColors = copy(Int32Array, 'zoneColors');
  const zoneAreas = copy(Int32Array, 'zoneAreas');
  const zoneLabels = copy(Float64Array, 'zoneLabels');
  const colorOklab = copy(Float64Array, 'colorOklab');
  const colorRgb = copy(Uint8Array, 'colorRgb');
  const colorHex = copy(Uint8Array, 'colorHex');
  const colorPixels = copy(Int32Array, 'colorPixels');

  const zones: Zone[] = [];
  for (let id = 0; id < zoneColors.length; id++) {
    const color = zoneColors[id] as number;
    const x = zoneLabels[3 * id] as number;
    zones.push({
      id,
      color,
      area: zoneAreas[id] as number,
      // The module marks a zone without a label by NaN coordinates.
      label: Number.isNaN(x)
        ? null
        : {
            x,
            y: zoneLabels[3 * id + 1] as number,
            fontPt: zoneLabels[3 * id + 2] as number,
            text: String(color + 1),
          },
    });
  }
  const colors: FinalColor[] = [];
  for (let i = 0; i < colorPixels.length; i++) {
    colors.push({
      number: i + 1,
      oklab: [colorOklab[3 * i] as number, colorOklab[3 * i + 1] as number, colorOklab[3 * i + 2] as number],
      rgb: [colorRgb[3 * i] as number, colorRgb[3 * i + 1] as number, colorRgb[3 * i + 2] as number],
      hex: textDecoder.decode(colorHex.subarray(7 * i, 7 * i + 7)),
      pixels: colorPixels[i] as number,
    });
  }
  const puzzle: Puzzle = {
    width: request.width,
    height: request.height,
    pxPerMm: request.pxPerMm,
    detail: request.detail,
    maxColors: request.maxColors,
    regions: copy(Int32Array, 'regions'),
    colorIndices: copy(Uint8Array, 'colorIndices'),
    zones,
    colors,
  };
  const pointOffsets = copy(Uint32Array, 'pointOffsets');
  const regionRingOffsets = copy(Uint32Array, 'regionRingOffsets');
  const contours: ContourSet = {
    width: request.width,
    height: request.height,
    // Both offset arrays hold one entry more than the items they index.
    regionCount: Math.max(regionRingOffsets.length - 1, 0),
    chainCount: Math.max(pointOffsets.length - 1, 0),
    pointOffsets,
    points: copy(Float64Array, 'points'),
    chainLeft: copy(Int32Array, 'chainLeft'),
    chainRight: copy(Int32Array, 'chainRight'),
    chainClosed: copy(Uint8Array, 'chainClosed'),
    regionRingOffsets,
    ringUseOffsets: copy(Uint32Array, 'ringUseOffsets'),
    ringUses: copy(Uint32Array, 'ringUses'),
  };
  return { puzzle, contours };
}
