// The page's side of the channel to the desktop host: the one place the page follows. The host's
// channel code (its injected script and its request checks) matches these names, commands,
// headers and reply forms exactly.
//
// The host's script runs before the page's own and installs two read-only properties on window:
// the bridge object, whose `invoke(command, body, headers)` is a POST to
// ipc://localhost/<command> with the run's key added in the key header, and the marker (true).
// invoke takes the command and the header values as text and the body as text or bytes; it
// refuses anything else.
// The page never sees the key, and it never travels in a URL (its Z85 alphabet holds ? & # % /).
// Bytes travel as raw request and reply bodies; a path beside a body travels percent-encoded in a
// header; a failure is a non-2xx reply whose plain-text body is the failure text.

export const hostBridgeName = '__MOSAVEL_HOST__';
export const hostMarkerName = 'isMosavelHost';

export const keyHeader = 'X-Mosavel-Key';
export const pathHeader = 'X-Mosavel-Path';
// Write settings beside a body; the page sends none.
export const optionsHeader = 'X-Mosavel-Options';

// The commands behind the four host operations. The host also grants fs/open and fs/write (a
// handle-based write the page never uses).
export const hostCommands = {
  pickImageFile: 'dialog/open',
  pickSavePath: 'dialog/save',
  readPickedFile: 'fs/read-file',
  writePickedFile: 'fs/write-file',
} as const;

export interface HostBridge {
  invoke(command: string, body: BodyInit | null, headers?: Record<string, string>): Promise<Response>;
}

export interface DialogFilter {
  readonly name: string;
  readonly extensions: readonly string[];
}

export interface OpenDialogOptions {
  readonly multiple: false;
  readonly directory: false;
  readonly filters: readonly DialogFilter[];
}

export interface SaveDialogOptions {
  readonly defaultPath: string;
  readonly filters: readonly DialogFilter[];
}

export const missingBridgeMessage = 'The desktop host channel is missing.';
export const badPathReplyMessage = 'The desktop host answered a dialog with neither a path nor null.';
export const badBytesReplyMessage = 'The desktop host answered a file read with neither bytes nor a list of bytes.';

export function hostBridge(): HostBridge {
  const bridge = (window as unknown as Record<string, Partial<HostBridge> | undefined>)[hostBridgeName];
  if (typeof bridge?.invoke !== 'function') throw new Error(missingBridgeMessage);
  return bridge as HostBridge;
}

const jsonHeaders = { 'Content-Type': 'application/json' };
const bytesHeaders = { 'Content-Type': 'application/octet-stream' };

async function send(
  bridge: HostBridge,
  command: string,
  body: BodyInit,
  headers: Record<string, string>,
): Promise<Response> {
  const response = await bridge.invoke(command, body, headers);
  if (!response.ok) throw new Error(await response.text());
  return response;
}

function isJson(response: Response): boolean {
  return (response.headers.get('Content-Type') ?? '').split(';')[0]!.trim().toLowerCase() === 'application/json';
}

// A dialog's reply: the picked path, or null when the user cancelled.
async function pathOf(response: Response): Promise<string | null> {
  const path: unknown = await response.json();
  if (path !== null && typeof path !== 'string') throw new Error(badPathReplyMessage);
  return path;
}

export async function pickImageFile(bridge: HostBridge, options: OpenDialogOptions): Promise<string | null> {
  return pathOf(await send(bridge, hostCommands.pickImageFile, JSON.stringify({ options }), jsonHeaders));
}

export async function pickSavePath(bridge: HostBridge, options: SaveDialogOptions): Promise<string | null> {
  return pathOf(await send(bridge, hostCommands.pickSavePath, JSON.stringify({ options }), jsonHeaders));
}

// The whole file, from raw reply bytes or from a JSON list of byte values.
export async function readPickedFile(bridge: HostBridge, path: string): Promise<Uint8Array<ArrayBuffer>> {
  const response = await send(bridge, hostCommands.readPickedFile, JSON.stringify({ path }), jsonHeaders);
  if (!isJson(response)) return new Uint8Array(await response.arrayBuffer());
  const values: unknown = await response.json();
  if (!Array.isArray(values)) throw new Error(badBytesReplyMessage);
  return Uint8Array.from(values as number[]);
}

// The body is the view itself, never its buffer: a subarray's buffer holds foreign bytes.
export async function writePickedFile(bridge: HostBridge, path: string, bytes: Uint8Array<ArrayBuffer>): Promise<void> {
  await send(bridge, hostCommands.writePickedFile, bytes, { ...bytesHeaders, [pathHeader]: encodeURIComponent(path) });
}
