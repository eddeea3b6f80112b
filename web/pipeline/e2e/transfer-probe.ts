// What the browser test watches inside each pipeline worker: whether the buffers of a result's
// large arrays really move to the page, which only the worker's side can see (the page gets
// the same arrays from a copy and from a transfer).
//
// The test installs the probe from outside, through Playwright's worker.evaluate (the DevTools
// protocol), into the very worker the page starts: the built pipeline.worker asset, started by
// the harness exactly as the page's runner starts it. A test-only wrapper entry that imports
// the worker would instead be a second build of it (its own chunk with its own copy of the
// module) started from another URL, and its dynamic import would let messages arrive before
// the worker's listener exists. The probe replaces postMessage on the worker's global, where
// the worker's port looks it up at every post, and reads each buffer as soon as the post has
// returned: a transfer has detached it by then, a copy would have left it whole. The harness
// posts its start message only once the probe reports itself armed.

// The ten large arrays of a result, by their place in the message, and the type each must be.
export const resultArrayTypes = {
  'puzzle.regions': 'Int32Array',
  'puzzle.colorIndices': 'Uint8Array',
  'contours.pointOffsets': 'Uint32Array',
  'contours.points': 'Float64Array',
  'contours.chainLeft': 'Int32Array',
  'contours.chainRight': 'Int32Array',
  'contours.chainClosed': 'Uint8Array',
  'contours.regionRingOffsets': 'Uint32Array',
  'contours.ringUseOffsets': 'Uint32Array',
  'contours.ringUses': 'Uint32Array',
} as const;
export type ResultArrayName = keyof typeof resultArrayTypes;
export const resultArrayNames = Object.keys(resultArrayTypes) as ResultArrayName[];

export const transferProbeArmed = 'transfer probe armed';
export const transferProbeReport = 'transfer probe report';

// One array of a posted result, as the worker saw it before and after the post.
export interface TransferredArray {
  readonly name: string;
  readonly byteLength: number;
  readonly inTransferList: boolean;
  readonly byteLengthAfter: number;
  readonly detachedAfter: boolean;
}

export interface TransferProbeReport {
  readonly type: typeof transferProbeReport;
  readonly runId: unknown;
  readonly arrays: readonly TransferredArray[];
}

// Runs inside the worker, from its source text: it may use nothing from this module but its
// arguments.
export function installTransferProbe(names: readonly string[]): void {
  const scope = self as unknown as DedicatedWorkerGlobalScope;
  const post = scope.postMessage.bind(scope) as (message: unknown, transfer?: unknown) => void;
  const arrayAt = (message: unknown, name: string): ArrayBufferView | undefined => {
    const [record = '', field = ''] = name.split('.');
    const value = (message as Record<string, Record<string, unknown> | undefined>)[record]?.[field];
    return ArrayBuffer.isView(value) ? value : undefined;
  };
  scope.postMessage = ((message: unknown, transfer?: unknown) => {
    const isResult = (message as { type?: unknown } | null)?.type === 'result';
    const arrays = isResult ? names.map((name) => [name, arrayAt(message, name)] as const) : [];
    const before = arrays.map(([, array]) => array?.byteLength ?? -1);
    post(message, transfer);
    if (!isResult) return;
    const list = Array.isArray(transfer) ? (transfer as unknown[]) : [];
    const report = arrays.map(([name, array], i) => {
      const buffer = array?.buffer as (ArrayBuffer & { readonly detached?: boolean }) | undefined;
      return {
        name,
        byteLength: before[i] ?? -1,
        inTransferList: buffer !== undefined && list.includes(buffer),
        byteLengthAfter: array?.byteLength ?? -1,
        detachedAfter: buffer?.detached === true,
      };
    });
    post({ type: 'transfer probe report', runId: (message as { runId?: unknown }).runId, arrays: report });
  }) as typeof scope.postMessage;
  post({ type: 'transfer probe armed' });
}
