// Starts the desktop program (the shipped one, or the test build with its hooks) under the
// display the tests run in, with a profile of its own, and collects what it reports.
import { execFile, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { pagePolicy } from '../../web/e2e/static-server';

const repo = fileURLToPath(new URL('../..', import.meta.url));
export const shippedProgram = join(repo, 'build/host/mosavel');
export const testProgram = join(repo, 'build/host/mosavel-host-test');
export const pageDir = join(repo, 'build/page');

// A line the test build writes: "mosavel-test <kind> <json>".
export interface HostEvent {
  readonly kind: string;
  readonly data: Record<string, unknown>;
  readonly atMs: number;
}

export interface HostRun {
  readonly events: readonly HostEvent[];
  readonly stdout: string;
  readonly stderr: string;
  readonly code: number | null;
  readonly signal: NodeJS.Signals | null;
  readonly timedOut: boolean;
}

// The web view's profile (data and cache folders), kept across launches when reused.
export interface Profile {
  readonly root: string;
  remove(): void;
}

export function makeProfile(): Profile {
  const root = mkdtempSync(join(tmpdir(), 'mosavel-profile-'));
  // Retried: a web process that outlives its program may still be writing its caches.
  return { root, remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 30, retryDelay: 100 }) };
}

export function profileEnv(profile: Profile): Record<string, string> {
  return {
    XDG_DATA_HOME: join(profile.root, 'data'),
    XDG_CACHE_HOME: join(profile.root, 'cache'),
    // No accessibility bus under Xvfb: keep GTK from asking for one.
    NO_AT_BRIDGE: '1',
    // Mesa's shader cache is written by the web process, which may outlive the program for a
    // moment: none, so that the profile can be removed at once.
    MESA_SHADER_CACHE_DISABLE: 'true',
  };
}

export interface RunOptions {
  readonly program?: string;
  readonly script?: string;
  readonly answers?: readonly string[];
  readonly args?: readonly string[];
  readonly profile: Profile;
  readonly env?: Readonly<Record<string, string | undefined>>;
  readonly timeoutMs?: number;
  // Called for every event as it arrives; return true to end the program (SIGTERM). tell
  // hands a line to the main window's page script, where mosavelTest.told(line) waits for it.
  readonly onEvent?: (event: HostEvent, tell: (line: string) => void) => boolean | void;
  // Ends the program (SIGTERM) when aborted.
  readonly stop?: AbortSignal;
  // Called once the program has started, with its process id.
  readonly onStart?: (pid: number) => void;
}

export async function runHost(options: RunOptions): Promise<HostRun> {
  const args = [...(options.args ?? [])];
  if (options.script !== undefined) {
    const file = join(options.profile.root, `script-${Date.now()}-${Math.random()}.js`);
    writeFileSync(file, options.script);
    args.push('--page-script', file);
  }
  for (const answer of options.answers ?? []) args.push('--answer', answer);
  const env: Record<string, string | undefined> = { ...process.env, ...profileEnv(options.profile), ...options.env };
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete env[name];
  const started = performance.now();
  const child = spawn(options.program ?? testProgram, args, { env: env as NodeJS.ProcessEnv, stdio: ['pipe', 'pipe', 'pipe'] });
  options.stop?.addEventListener('abort', () => child.kill('SIGTERM'));
  if (child.pid !== undefined) options.onStart?.(child.pid);
  // A line told after the program has ended goes nowhere.
  child.stdin.on('error', () => undefined);
  const tell = (line: string) => void child.stdin.write(`${line}\n`);
  const events: HostEvent[] = [];
  let stdout = '';
  let stderr = '';
  let pending = '';
  child.stdout.setEncoding('utf8').on('data', (chunk: string) => {
    stdout += chunk;
    pending += chunk;
    let newline: number;
    while ((newline = pending.indexOf('\n')) >= 0) {
      const line = pending.slice(0, newline);
      pending = pending.slice(newline + 1);
      const match = /^mosavel-test (\S+) (.*)$/.exec(line);
      if (match === null) continue;
      const event = { kind: match[1]!, data: JSON.parse(match[2]!) as Record<string, unknown>, atMs: performance.now() - started };
      events.push(event);
      if (options.onEvent?.(event, tell) === true) child.kill('SIGTERM');
    }
  });
  child.stderr.setEncoding('utf8').on('data', (chunk: string) => (stderr += chunk));
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    child.kill('SIGKILL');
  }, options.timeoutMs ?? 60_000);
  child.on('exit', () => clearTimeout(timer));
  // Closed, not just exited: a line written just before the exit may still be in the pipe
  // then. The web view's processes hold the pipes a moment longer, until they end too.
  const [code, signal] = await new Promise<[number | null, NodeJS.Signals | null]>((resolve) =>
    child.on('close', (exitCode, exitSignal) => resolve([exitCode, exitSignal])),
  );
  if (process.env['MOSAVEL_HOST_TEST_VERBOSE']) console.info({ code, signal, timedOut, stdout, stderr });
  return { events, stdout, stderr, code, signal, timedOut };
}

// What the page script reported, in order.
export function pageReports(run: HostRun): Record<string, unknown>[] {
  return run.events.filter((event) => event.kind === 'page').map((event) => event.data['value'] as Record<string, unknown>);
}

// All page reports merged into one record (later keys win).
export function pageReport(run: HostRun): Record<string, unknown> {
  return Object.assign({}, ...pageReports(run)) as Record<string, unknown>;
}

export function eventsOf(run: HostRun, kind: string): Record<string, unknown>[] {
  return run.events.filter((event) => event.kind === kind).map((event) => event.data);
}

// A function written here, run in the page with its argument (it must use nothing from
// this module: only its parameter, the page's globals, the test build's mosavelTest and the
// helpers below). The test runner rewrites import() in the function's own text, so modules
// are loaded through pageImport, written here as text.
const pageHelpers = `const pageImport = (url) => import(new URL(url, location.href).href);
const replyOutcome = async (reply) => {
  try {
    const answer = await reply;
    return { status: answer.status, text: await answer.text() };
  } catch (error) {
    return { failed: error.name };
  }
};
`;

export function pageScript<T>(body: (input: T) => unknown, input: T): string {
  return `${pageHelpers}(${body.toString()})(${JSON.stringify(input)});\n`;
}

// The built page's file names under assets/, by their untagged names.
export function pageAssets(): Record<string, string> {
  const names: Record<string, string> = {};
  for (const file of readdirSync(join(pageDir, 'assets'))) names[file.replace(/-[\w-]{8}\./, '.')] = `/assets/${file}`;
  return names;
}

export function sha256Base64(bytes: Uint8Array): string {
  return createHash('sha256').update(bytes).digest('base64');
}

// The policy the host must send with the page: the page's own, its scripts pinned by hash in
// the order bridge, main, PDF, worker.
export function expectedPolicy(): string {
  const assets = pageAssets();
  const hashes = ['vadro.js', 'index.js', 'pdfExport.js', 'pipeline.worker.js'].map(
    (name) => `'sha256-${sha256Base64(readFileSync(join(pageDir, assets[name]!)))}'`,
  );
  return pagePolicy(hashes);
}

// The program's live web processes: WebKit starts each one below it, here through bubblewrap.
export function webProcessesOf(programPid: number): number[] {
  const processes = new Map<number, { name: string; state: string; parent: number }>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat: string;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue; // gone while listed
    }
    // "pid (name) state parent …", where the name may hold spaces and parentheses.
    const nameEnd = stat.lastIndexOf(')');
    const [state, parent] = stat.slice(nameEnd + 2).split(' ');
    processes.set(Number(entry), { name: stat.slice(stat.indexOf('(') + 1, nameEnd), state: state!, parent: Number(parent) });
  }
  const isBelowProgram = (pid: number) => {
    for (let above = processes.get(pid)?.parent ?? 0; above > 1; above = processes.get(above)?.parent ?? 0) if (above === programPid) return true;
    return false;
  };
  // The kernel keeps 15 characters of the name.
  return [...processes]
    .filter(([pid, { name, state }]) => name === 'WebKitWebProces' && state !== 'Z' && isBelowProgram(pid))
    .map(([pid]) => pid);
}

const xdotool = async (...args: string[]) => (await promisify(execFile)('xdotool', args, { timeout: 20_000 })).stdout.trim();

// Waits, polling, until the condition holds; past the bound (only a stuck run) it fails.
export async function until(holds: () => Promise<boolean>, failure: string): Promise<void> {
  const deadline = performance.now() + 60_000;
  while (!(await holds().catch(() => false))) {
    if (performance.now() > deadline) throw new Error(failure);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The display's visible window of that exact title (titles are unique in these tests). Polled,
// not `search --sync`: that search fails outright when another window goes away while it
// walks the window tree.
export async function findWindow(title: string): Promise<string> {
  let window = '';
  await until(async () => (window = (await xdotool('search', '--onlyvisible', '--name', `^${title}$`)).split('\n')[0]!) !== '', `the window ${title} never showed`);
  return window;
}

export async function rightClick(window: string): Promise<void> {
  await xdotool('mousemove', '--window', window, '550', '400', 'click', '3');
}

// The real pointer at a point of the window (window pixels), resting there or clicking.
export async function pointAt(window: string, x: number, y: number): Promise<void> {
  await xdotool('mousemove', '--window', window, String(x), String(y));
}

export async function clickAt(window: string, x: number, y: number): Promise<void> {
  await xdotool('mousemove', '--window', window, String(x), String(y), 'click', '1');
}

// Real key presses (xdotool's names: "ctrl+shift+i", "Menu"), once the window holds the
// keyboard focus: only then does xdotool type them as the keyboard would (XTEST), not as
// events sent to the window.
export async function pressKeys(window: string, ...keys: string[]): Promise<void> {
  await until(async () => (await xdotool('getwindowfocus')) === window, `the window ${window} never took the keyboard focus`);
  await xdotool('key', '--window', window, ...keys);
}

// Keys for the real dialog, sent by xdotool once it is up and holds the keyboard focus.
export async function typeIntoDialog(title: string, text: string): Promise<void> {
  const window = await findWindow(title);
  await pressKeys(window, 'ctrl+a');
  await xdotool('type', '--window', window, '--delay', '20', text);
  await xdotool('key', '--window', window, 'Return');
}
