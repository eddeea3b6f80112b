// What the page can reach in the desktop program beyond its four operations: not the
// channel's key, whatever page script does to the built-ins after document start; no window
// of the toolkit's own (menus, choosers, pickers, tooltips, print dialog, inspector); and where
// the file dialogs start.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  clickAt,
  eventsOf,
  findWindow,
  type HostEvent,
  makeProfile,
  pageReport,
  pageScript,
  pointAt,
  pressKeys,
  type Profile,
  rightClick,
  runHost,
  shippedProgram,
  typeIntoDialog,
  until,
} from './host-process';

let profile: Profile;
let files: string;

beforeAll(() => {
  profile = makeProfile();
  files = mkdtempSync(join(tmpdir(), 'mosavel-reach-'));
});

afterAll(() => {
  profile?.remove();
  rmSync(files, { recursive: true, force: true });
});

// How a thief in the page tries to get the key out of one invoke: the hooks it sets for the
// call (each ends with the call) and, for some, arguments of its own shape.
const keyThefts = [
  // The two thefts first reported: a getter the fetch options are read through, and an
  // iterator the headers are converted through.
  'a getter for signal on Object.prototype',
  'Symbol.iterator on Object.prototype',
  'getters and setters on Object.prototype for every fetch option and the key header',
  'the __proto__ accessor',
  'conversions on Object.prototype',
  'array iteration and indices',
  'Headers methods and iteration',
  'the Headers, Request, Response and fetch globals',
  'call, apply and bind',
  'Reflect, Object, JSON and String functions',
  'String methods',
  'promise resolution',
  'a proxy as the headers argument',
  'the bridge function’s source text',
  // Arguments of a hostile shape: members the engine would call with the key in reach, or
  // conversions the bridge would have to run.
  'an own Symbol.iterator in the headers argument',
  'a proxy as the headers argument whose keys list Symbol.iterator',
  'getters in the headers argument',
  'header values that convert themselves',
  'a command that converts itself',
  'a body that converts itself',
  'a proxy of bytes as the body',
  'bytes with hooks of their own as the body',
] as const;

// Arguments the bridge refuses rather than convert, and its answer.
const refusedArguments: Partial<Record<(typeof keyThefts)[number], string>> = {
  'a proxy as the headers argument': 'failed: TypeError: The desktop host channel takes a command and headers of text only.',
  'header values that convert themselves': 'failed: TypeError: The desktop host channel takes a command and headers of text only.',
  'a command that converts itself': 'failed: TypeError: The desktop host channel takes a command and headers of text only.',
  'a body that converts itself': 'failed: TypeError: The desktop host channel carries only text or bytes.',
  'a proxy of bytes as the body': 'failed: TypeError: The desktop host channel carries only text or bytes.',
};

// The bridge's script again in the same global, after page script has replaced the built-ins
// the script takes (document.open() runs the document-start scripts again).
const bridgeRerun = 'document.open() after page script replaced the built-ins';

describe('the channel key', () => {
  it('is out of reach of page script that hooks the built-ins, and invoke still works', async () => {
    const missing = '/nonexistent/mosavel-key-test';
    const run = await runHost({
      profile,
      script: pageScript(
        ({ thefts, missing, rerun }) => {
          // The thief's own originals, taken before it sets any hook.
          const apply = Reflect.apply;
          const construct = Reflect.construct;
          const ownKeys = Reflect.ownKeys;
          const ownDescriptor = Reflect.getOwnPropertyDescriptor;
          const define = Reflect.defineProperty;
          const deleteProperty = Reflect.deleteProperty;
          const getPrototype = Reflect.getPrototypeOf;
          const HeadersClass = Headers;
          const headersGet = Headers.prototype.get;
          const functionSource = Function.prototype.toString;
          const arrayValues = Array.prototype.values;
          const isArray = Array.isArray;
          const keyName = 'x-mosavel-key';
          const keyLike = /^[0-9a-zA-Z.\-:+=^!/*?&<>()[\]{}@%$#]{20}$/;
          let candidates: string[] = [];
          // Bridge objects a hook was handed (a second run of the bridge's script hands its own).
          type Bridge = { invoke: (command: never, body: never, headers: never) => Promise<Response> };
          let handed: Bridge[] = [];
          let looting = false;

          // Whatever a hook is handed that could hold the key: a key header in a record or a
          // Headers object, a few levels down, or any text shaped like a key.
          const search = (value: unknown, depth: number): void => {
            if (typeof value === 'string') {
              if (keyLike.test(value)) candidates.push(value);
              return;
            }
            if ((typeof value !== 'object' && typeof value !== 'function') || value === null || value === window || depth > 3) return;
            if (value instanceof HeadersClass) {
              const found = apply(headersGet, value, [keyName]) as string | null;
              if (found !== null) candidates.push(found);
              return;
            }
            const keys = ownKeys(value);
            for (let i = 0; i < keys.length; i++) {
              const descriptor = ownDescriptor(value, keys[i]!);
              if (descriptor !== undefined && 'value' in descriptor) search(descriptor.value, depth + 1);
            }
          };
          // Objects with an invoke function, also in a list of arguments.
          const keepBridges = (value: unknown, depth: number): void => {
            if (typeof value !== 'object' || value === null) return;
            if (isArray(value) && depth > 0) {
              for (let i = 0; i < value.length; i++) keepBridges(value[i], depth - 1);
              return;
            }
            if (typeof ownDescriptor(value, 'invoke')?.value === 'function') handed.push(value as Bridge);
          };
          const loot = (...values: unknown[]) => {
            if (looting) return;
            looting = true;
            try {
              for (let i = 0; i < values.length; i++) {
                search(values[i], 0);
                keepBridges(values[i], 1);
              }
            } finally {
              looting = false;
            }
          };

          // One property replaced for the length of a call; the call's end puts it back.
          type Restore = () => void;
          const replace = (target: object, name: PropertyKey, descriptor: (before: PropertyDescriptor | undefined) => PropertyDescriptor): Restore => {
            const before = ownDescriptor(target, name);
            define(target, name, { configurable: true, ...descriptor(before) });
            return () => void (before === undefined ? deleteProperty(target, name) : define(target, name, before));
          };
          // A function that loots its receiver and arguments, then does what the original did.
          const spy = (before: PropertyDescriptor | undefined) => {
            const original = before!.value as (...args: unknown[]) => unknown;
            return {
              writable: true,
              value: function (this: unknown, ...args: unknown[]) {
                loot(this, args);
                return new.target === undefined ? apply(original, this, args) : construct(original, args);
              },
            };
          };
          const spyAll = (target: object, names: PropertyKey[]): Restore[] => {
            const restores: Restore[] = [];
            for (let i = 0; i < names.length; i++) if (ownDescriptor(target, names[i]!) !== undefined) restores.push(replace(target, names[i]!, spy));
            return restores;
          };
          // An accessor that loots its receiver (and the value set), then acts as the property did.
          const accessor = (name: PropertyKey) => (before: PropertyDescriptor | undefined) => ({
            get(this: unknown) {
              loot(this);
              return before?.get ? apply(before.get, this, []) : before?.value;
            },
            set(this: unknown, value: unknown) {
              loot(this, value);
              if (before?.set) apply(before.set, this, [value]);
              else define(this as object, name, { value, writable: true, enumerable: true, configurable: true });
            },
          });
          const fetchOptions = ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method', 'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window'];
          const arrayIterator = getPrototype(apply(arrayValues, [], []) as object)!;
          const headersIterator = getPrototype(new Headers().entries())!;
          const jsonHeaders = { 'Content-Type': 'application/json' };
          const body = JSON.stringify({ path: missing });

          // A function that loots its receiver; as a member of a record the engine is handed,
          // it runs only if the engine calls it.
          const looter = (result: () => unknown) =>
            function (this: unknown) {
              loot(this);
              return result();
            };
          const jsonBytes = (text: string) => new TextEncoder().encode(text);
          type Theft = { restores: Restore[]; headers?: unknown; body?: unknown; command?: unknown };

          const hooks: Record<(typeof thefts)[number], () => Theft> = {
            'a getter for signal on Object.prototype': () => ({ restores: [replace(Object.prototype, 'signal', accessor('signal'))] }),
            'Symbol.iterator on Object.prototype': () => ({
              restores: [
                replace(Object.prototype, Symbol.iterator, () => ({
                  writable: true,
                  value: function (this: unknown) {
                    loot(this);
                    return apply(arrayValues, [], []);
                  },
                })),
              ],
            }),
            'getters and setters on Object.prototype for every fetch option and the key header': () => ({
              restores: [...fetchOptions, 'X-Mosavel-Key', keyName, 'then', 'constructor'].map((name) => replace(Object.prototype, name, accessor(name))),
            }),
            'the __proto__ accessor': () => ({ restores: [replace(Object.prototype, '__proto__', accessor('__proto__'))] }),
            'conversions on Object.prototype': () => ({
              restores: [
                ...spyAll(Object.prototype, ['toString', 'valueOf', 'toLocaleString']),
                replace(Object.prototype, Symbol.toPrimitive, () => ({
                  writable: true,
                  value: function (this: unknown) {
                    loot(this);
                    return '[object]';
                  },
                })),
                replace(Object.prototype, 'toJSON', () => ({
                  writable: true,
                  value: function (this: unknown) {
                    loot(this);
                    return this;
                  },
                })),
              ],
            }),
            'array iteration and indices': () => ({
              restores: [
                ...spyAll(Array.prototype, [Symbol.iterator, 'values', 'entries', 'keys', 'forEach', 'map', 'push', 'concat', 'join', 'slice']),
                ...spyAll(arrayIterator, ['next']),
                ...['0', '1', '2'].flatMap((index) => [replace(Array.prototype, index, accessor(index)), replace(Object.prototype, index, accessor(index))]),
              ],
            }),
            'Headers methods and iteration': () => ({
              restores: [
                ...spyAll(Headers.prototype, ['append', 'set', 'get', 'has', 'delete', 'entries', 'keys', 'values', 'forEach', Symbol.iterator]),
                ...spyAll(headersIterator, ['next']),
              ],
            }),
            'the Headers, Request, Response and fetch globals': () => ({ restores: spyAll(window, ['Headers', 'Request', 'Response', 'fetch']) }),
            'call, apply and bind': () => ({ restores: spyAll(Function.prototype, ['call', 'apply', 'bind']) }),
            'Reflect, Object, JSON and String functions': () => ({
              restores: [
                ...spyAll(Reflect, ['apply', 'construct', 'get', 'set', 'ownKeys', 'defineProperty']),
                ...spyAll(Object, ['assign', 'keys', 'entries', 'values', 'fromEntries', 'create', 'defineProperty', 'defineProperties', 'freeze', 'setPrototypeOf', 'getOwnPropertyNames']),
                ...spyAll(JSON, ['stringify', 'parse']),
                ...spyAll(window, ['String', 'encodeURIComponent', 'encodeURI']),
              ],
            }),
            'String methods': () => ({
              restores: spyAll(String.prototype, ['concat', 'toLowerCase', 'toUpperCase', 'trim', 'toString', 'valueOf', 'replace', 'split', 'slice', 'startsWith', Symbol.iterator]),
            }),
            'promise resolution': () => ({
              restores: [...spyAll(Promise.prototype, ['then', 'catch', 'finally']), ...spyAll(Promise, ['resolve', 'reject', 'all'])],
            }),
            // Its traps see only the page's own object; its own __proto__ member is no text.
            'a proxy as the headers argument': () => {
              const own = JSON.parse('{"Content-Type":"application/json","__proto__":{"x-mosavel-key":"own"}}') as Record<string, string>;
              const traps: ProxyHandler<Record<string, string>> = {};
              for (const trap of ['get', 'ownKeys', 'getOwnPropertyDescriptor', 'has', 'set', 'defineProperty'] as const) {
                traps[trap] = (...args: unknown[]) => {
                  loot(...args);
                  return apply(Reflect[trap] as (...values: unknown[]) => unknown, Reflect, args) as never;
                };
              }
              return { restores: [], headers: new Proxy(own, traps) };
            },
            'the bridge function’s source text': () => {
              const source = apply(functionSource, window.__MOSAVEL_HOST__!.invoke, []) as string;
              for (const match of source.matchAll(/'([^']*)'|"([^"]*)"|`([^`]*)`/g)) loot(match[1] ?? match[2] ?? match[3]);
              return { restores: [] };
            },
            'an own Symbol.iterator in the headers argument': () => ({
              restores: [],
              headers: { ...jsonHeaders, [Symbol.iterator]: looter(() => apply(arrayValues, [['Content-Type', 'application/json']], [])) },
            }),
            // Its keys name an iterator its target does not have.
            'a proxy as the headers argument whose keys list Symbol.iterator': () => {
              const iterator = looter(() => apply(arrayValues, [['Content-Type', 'application/json']], []));
              const headers = new Proxy(
                { ...jsonHeaders },
                {
                  ownKeys: (target) => [...ownKeys(target), Symbol.iterator],
                  getOwnPropertyDescriptor: (target, name) =>
                    name === Symbol.iterator ? { value: iterator, writable: true, enumerable: true, configurable: true } : ownDescriptor(target, name),
                  get: (target, name) => (name === Symbol.iterator ? iterator : (target as Record<PropertyKey, unknown>)[name]),
                },
              );
              return { restores: [], headers };
            },
            'getters in the headers argument': () => ({
              restores: [],
              headers: {
                get 'Content-Type'() {
                  loot(this);
                  return 'application/json';
                },
              },
            }),
            'header values that convert themselves': () => ({
              restores: [],
              headers: { 'Content-Type': { toString: looter(() => 'application/json'), [Symbol.toPrimitive]: looter(() => 'application/json') } },
            }),
            'a command that converts itself': () => ({
              restores: [],
              command: { toString: looter(() => 'fs/read-file'), [Symbol.toPrimitive]: looter(() => 'fs/read-file') },
            }),
            'a body that converts itself': () => ({
              restores: [],
              body: { toString: looter(() => body), [Symbol.toPrimitive]: looter(() => body), toJSON: looter(() => body) },
            }),
            'a proxy of bytes as the body': () => {
              const traps: ProxyHandler<Uint8Array> = {};
              for (const trap of ['get', 'getPrototypeOf', 'ownKeys', 'getOwnPropertyDescriptor', 'has'] as const) {
                traps[trap] = (...args: unknown[]) => {
                  loot(...args);
                  return apply(Reflect[trap] as (...values: unknown[]) => unknown, Reflect, args) as never;
                };
              }
              return { restores: [], body: new Proxy(jsonBytes(body), traps) };
            },
            // Real bytes, whose own members and prototypes are all page script's.
            'bytes with hooks of their own as the body': () => {
              const bytes = jsonBytes(body);
              for (const name of ['buffer', 'byteLength', 'byteOffset', 'length', 'constructor', Symbol.iterator]) replace(bytes, name, accessor(name));
              return {
                restores: [
                  ...spyAll(Uint8Array.prototype, ['subarray', 'slice', 'set']),
                  ...spyAll(getPrototype(Uint8Array.prototype)!, ['subarray', 'slice', 'set', 'values', Symbol.iterator]),
                  ...spyAll(ArrayBuffer.prototype, ['slice']),
                  ...spyAll(ArrayBuffer, ['isView']),
                ],
                body: bytes,
              };
            },
          };

          const host = window.__MOSAVEL_HOST__!;
          const root = () => document.querySelector<HTMLElement>('[data-state]');
          window.addEventListener('load', async () => {
            // The application idle, so that the hooks see the channel's work alone.
            await new Promise<void>((resolve) => {
              const check = () => (root()?.dataset['state'] === 'empty' ? resolve() : setTimeout(check, 20));
              check();
            });
            await document.fonts.ready;
            // One call of invoke; the hooks end with it.
            const invokeOnce = async (bridge: Bridge, theft: Theft): Promise<string> => {
              const { restores, headers, body: ownBody, command } = theft;
              const undo = () => {
                for (let i = restores.length - 1; i >= 0; i--) restores[i]!();
              };
              try {
                const reply = await bridge.invoke((command ?? 'fs/read-file') as never, (ownBody ?? body) as never, (headers ?? jsonHeaders) as never);
                undo();
                return await reply.text();
              } catch (error) {
                undo();
                return `failed: ${String(error)}`;
              }
            };
            // Whatever the thief got, tried the way the first report did.
            const admittedOf = async (): Promise<number[]> => {
              const admitted: number[] = [];
              for (const candidate of new Set(candidates)) {
                const reply = await fetch('ipc://localhost/dialog/open', {
                  method: 'POST',
                  headers: { 'X-Mosavel-Key': candidate, 'Content-Type': 'application/json' },
                  body: '{"options":{"multiple":false,"directory":false,"filters":[]}}',
                });
                if (reply.status !== 403 || (await reply.text()) !== 'request refused') admitted.push(reply.status);
              }
              return admitted;
            };
            const outcomes: Record<string, unknown> = {};
            for (const theft of thefts) {
              candidates = [];
              const invoked = await invokeOnce(host, hooks[theft]());
              outcomes[theft] = { invoked, admitted: await admittedOf() };
            }

            // Every built-in the bridge's script takes or calls, spied on; then the document
            // replaced in the same global, and any bridge a spy was handed used as a thief would.
            candidates = [];
            handed = [];
            const spies = () => [
              ...spyAll(window, ['fetch']),
              ...spyAll(Function.prototype, ['bind', 'call', 'apply']),
              ...spyAll(Reflect, ['apply', 'get', 'ownKeys', 'defineProperty', 'getOwnPropertyDescriptor']),
              ...spyAll(Object, ['freeze', 'defineProperty', 'getOwnPropertyDescriptor', 'create']),
              ...spyAll(ArrayBuffer, ['isView']),
              ...spyAll(Promise, ['reject', 'resolve']),
            ];
            const restores = spies();
            document.open();
            document.write('<!doctype html><title>Mosavel</title><p>otra</p>');
            document.close();
            const handedReplies: string[] = [];
            for (const bridge of handed) handedReplies.push(await invokeOnce(bridge, { restores: [] }));
            for (let i = restores.length - 1; i >= 0; i--) restores[i]!();
            outcomes[rerun] = {
              sameBridge: window.__MOSAVEL_HOST__ === host,
              handed: handedReplies,
              invoked: await invokeOnce(window.__MOSAVEL_HOST__!, { restores: spies() }),
              admitted: await admittedOf(),
            };
            mosavelTest.report({ outcomes });
            mosavelTest.quit();
          });
        },
        { thefts: keyThefts, missing, rerun: bridgeRerun },
      ),
    });
    expect(run.timedOut).toBe(false);
    const outcomes = pageReport(run)['outcomes'];
    // Every call reached the host with the run's key (it got as far as the path check) unless
    // the bridge refused its arguments, and nothing the thief took opened a dialog. The second
    // run of the bridge's script handed nothing out, and the first one's bridge still works.
    const reached = `forbidden path: ${missing}`;
    const expected: Record<string, unknown> = Object.fromEntries(keyThefts.map((theft) => [theft, { invoked: refusedArguments[theft] ?? reached, admitted: [] }]));
    expected[bridgeRerun] = { sameBridge: true, handed: [], invoked: reached, admitted: [] };
    expect(outcomes).toEqual(expected);
    expect(eventsOf(run, 'dialog')).toEqual([]);
  });
});

// The display's mapped top-level windows (the root's children), as "id name width×height"; a
// window that goes away while they are listed (an earlier test's process ending) is left out.
function viewableWindows(): string[] {
  const run = (...args: string[]) => execFileSync(args[0]!, args.slice(1), { encoding: 'utf8', stdio: 'pipe' });
  const infoOf = (id: string) => {
    try {
      return run('xwininfo', '-id', id);
    } catch {
      return '';
    }
  };
  const ids = run('xwininfo', '-root', '-children').match(/^\s+0x[0-9a-f]+/gm) ?? [];
  return ids
    .map((id) => ({ id: id.trim(), info: infoOf(id.trim()) }))
    .filter(({ info }) => info.includes('Map State: IsViewable'))
    .map(({ id, info }) => `${id} ${/^xwininfo: Window id: \S+ (.*)$/m.exec(info)![1]} ${/Width: (\d+)/.exec(info)![1]}×${/Height: (\d+)/.exec(info)![1]}`)
    .sort();
}

// Polls the display until `done` holds or a window not in `before` is up, and returns the
// windows that appeared: one that opens on the way ends the wait at once.
async function windowsUntil(before: readonly string[], done: () => boolean, what: string): Promise<string[]> {
  let appeared: string[] = [];
  await until(async () => {
    appeared = viewableWindows().filter((window) => !before.includes(window));
    return done() || appeared.length > 0;
  }, `${what} never happened`);
  return appeared;
}

// GTK's inspector keys on, whatever this machine's or its user's settings say: a settings
// file of the test's own, read through GLib's keyfile backend, by gsettings as well.
function inspectorKeysOn(): Record<string, string> {
  const config = join(files, 'inspector-keys');
  mkdirSync(join(config, 'glib-2.0', 'settings'), { recursive: true });
  writeFileSync(join(config, 'glib-2.0', 'settings', 'keyfile'), '[org/gtk/gtk4/settings/debug]\nenable-inspector-keybinding=true\n');
  const env = { GSETTINGS_BACKEND: 'keyfile', XDG_CONFIG_HOME: config };
  const setting = execFileSync('gsettings', ['get', 'org.gtk.gtk4.Settings.Debug', 'enable-inspector-keybinding'], { encoding: 'utf8', env: { ...process.env, ...env } });
  expect(setting.trim(), 'the inspector keys are on for the program').toBe('true');
  return env;
}

// The shipped program reports nothing: its page is up once the window shows more than the
// one colour of an empty web view (the page sets up its controls and its keys in one go).
async function untilPainted(window: string): Promise<void> {
  await until(async () => Number(execFileSync('import', ['-window', window, '-format', '%k', 'info:'], { encoding: 'utf8' })) > 1, 'the page never showed');
}

// What a page or the keyboard can ask of WebKit and GTK, in turn, and the refusal the test
// build reports for each: the web view's file and colour choosers, a select's list, a
// tooltip, and the keys that open GTK's edit menu, emoji chooser and inspector or that ended
// the program (pressed in the colours field, where typing goes).
type Spot = 'fileInput' | 'colorInput' | 'select' | 'colorsField';
const askedWindows: readonly { name: string; point?: Spot; click?: Spot; keys?: string; refusal: string }[] = [
  { name: 'the pointer resting on a file input', point: 'fileInput', refusal: 'tooltip' },
  { name: 'a click on a file input', click: 'fileInput', refusal: 'file-chooser' },
  { name: 'a click on a colour input', click: 'colorInput', refusal: 'color-chooser' },
  { name: 'a click on a select', click: 'select', refusal: 'option-menu' },
  ...(
    [
      ['shift+F10', 'edit-menu'],
      ['Menu', 'edit-menu'],
      ['ctrl+period', 'emoji-chooser'],
      ['ctrl+semicolon', 'emoji-chooser'],
      // Not a window: the program ended on a GTK assertion.
      ['F7', 'cursor-visibility'],
      ['ctrl+shift+i', 'inspector'],
      ['ctrl+shift+d', 'inspector'],
    ] as const
  ).map(([keys, refusal]) => ({ name: `${keys} in the colours field`, click: 'colorsField' as const, keys, refusal })),
];

describe('the host’s own windows', () => {
  it('none opens: a right-click shows no menu, window.print() returns at once and shows no dialog', async () => {
    let before: string[] = [];
    let after: string[] = [];
    const seen = new Set<string>();
    let failure: unknown;
    let clicking: Promise<void> | undefined;
    const stop = new AbortController();
    const watch = (event: HostEvent): boolean | void => {
      const value = event.kind === 'page' ? (event.data['value'] as Record<string, unknown>) : {};
      if (value['ready'] === true) {
        // The real pointer on the real window: a synthetic event cannot open the native menu.
        clicking = findWindow('Mosavel').then((window) => {
          before = viewableWindows();
          return rightClick(window);
        }).catch((error: unknown) => {
          failure = error;
          stop.abort();
        });
      }
      if (event.kind === 'refused') seen.add(`refused ${String(event.data['kind'])}`);
      if (value['printReturned'] === true) seen.add('printReturned');
      if (!['refused context-menu', 'refused print', 'printReturned'].every((name) => seen.has(name))) return;
      after = viewableWindows();
      return true;
    };
    const run = await runHost({
      profile,
      script: pageScript(() => {
        const root = () => document.querySelector<HTMLElement>('[data-state]');
        window.addEventListener('contextmenu', () => {
          mosavelTest.report({ contextMenuEvent: true });
          // Once the event (and the host's handling of it) is over.
          setTimeout(() => {
            window.print();
            mosavelTest.report({ printReturned: true });
          });
        });
        window.addEventListener('load', () => {
          const check = () => (root()?.dataset['state'] === 'empty' ? mosavelTest.report({ ready: true }) : setTimeout(check, 20));
          check();
        });
      }, null),
      // A failing step ends the run at once and is reported below, instead of running out the time.
      stop: stop.signal,
      onEvent: (event) => {
        try {
          return watch(event);
        } catch (error) {
          failure = error;
          return true;
        }
      },
    });
    await clicking;
    expect(failure).toBeUndefined();
    expect(run.timedOut).toBe(false);
    expect(pageReport(run)).toEqual({ ready: true, contextMenuEvent: true, printReturned: true });
    expect(eventsOf(run, 'refused')).toEqual([
      { kind: 'context-menu', detail: '' },
      { kind: 'print', detail: '' },
    ]);
    expect(before).toContainEqual(expect.stringMatching(/ 1100×760$/));
    // No window appeared: a menu or a print dialog would be a new one.
    expect(after.filter((window) => !before.includes(window))).toEqual([]);
  });

  it('none opens for what a page or the keyboard asks of WebKit and GTK, and the page keeps its keys and typing', async () => {
    const env = inspectorKeysOn();
    const own = makeProfile();
    const events: HostEvent[] = [];
    const stop = new AbortController();
    const running = runHost({
      profile: own,
      env,
      stop: stop.signal,
      onEvent: (event) => void events.push(event),
      script: pageScript(() => {
        const root = () => document.querySelector<HTMLElement>('[data-state]');
        const centre = (element: Element) => {
          const box = element.getBoundingClientRect();
          return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
        };
        const ready = () => {
          // Controls the page has none of, as a page gone wrong could add them.
          const extras = document.createElement('div');
          extras.style.position = 'fixed';
          extras.style.left = '400px';
          extras.style.top = '480px';
          const add = <T extends HTMLElement>(element: T) => {
            element.style.display = 'block';
            extras.append(element);
            return element;
          };
          const input = (type: string) => Object.assign(document.createElement('input'), { type });
          const file = add(input('file'));
          const color = add(input('color'));
          const select = add(document.createElement('select'));
          select.append(new Option('uno'), new Option('dos'));
          // A form that fails its own check submits, with no validation bubble; date and time
          // inputs are plain text fields, with no picker.
          const form = add(document.createElement('form'));
          form.append(Object.assign(input('number'), { max: '5', value: '9' }));
          let submitted = false;
          form.addEventListener('submit', (event) => {
            event.preventDefault();
            submitted = true;
          });
          document.body.append(extras);
          form.requestSubmit();
          const colors = document.querySelector<HTMLInputElement>('#colors-input')!;
          colors.addEventListener('input', () => mosavelTest.report({ colors: colors.value }));
          mosavelTest.report({
            spots: { fileInput: centre(file), colorInput: centre(color), select: centre(select), colorsField: centre(colors) },
            inputTypes: ['date', 'datetime-local', 'month', 'time', 'week'].map((type) => input(type).type),
            dataList: typeof HTMLDataListElement,
            submitted,
          });
        };
        window.addEventListener('load', () => {
          const check = () => (root()?.dataset['state'] === 'empty' ? ready() : setTimeout(check, 20));
          check();
        });
      }, null),
    });
    const reports = () => events.filter((event) => event.kind === 'page').map((event) => event.data['value'] as Record<string, unknown>);
    const refusals = (kind: string) => events.filter((event) => event.kind === 'refused' && event.data['kind'] === kind).length;
    const outcomes: { name: string; refused: boolean; appeared: string[] }[] = [];
    let setUp: Record<string, unknown> = {};
    let before: string[] = [];
    let after: string[] = [];
    try {
      await until(async () => reports().some((report) => 'spots' in report), 'the page never got ready');
      setUp = reports().find((report) => 'spots' in report)!;
      const spots = setUp['spots'] as Record<Spot, [number, number]>;
      const window = await findWindow('Mosavel');
      before = viewableWindows();
      for (const asked of askedWindows) {
        const count = refusals(asked.refusal);
        if (asked.point !== undefined) await pointAt(window, ...spots[asked.point]);
        if (asked.click !== undefined) await clickAt(window, ...spots[asked.click]);
        if (asked.keys !== undefined) await pressKeys(window, asked.keys);
        const appeared = await windowsUntil(before, () => refusals(asked.refusal) > count, asked.name);
        outcomes.push({ name: asked.name, refused: refusals(asked.refusal) > count, appeared });
        // A window left open would take the next step's pointer or keys.
        if (appeared.length > 0) break;
      }
      if (outcomes.every((outcome) => outcome.appeared.length === 0)) {
        // The page's own: typing into the colours field, and Ctrl+O asking for the open dialog.
        await clickAt(window, ...spots.colorsField);
        await pressKeys(window, 'ctrl+a', '7', 'ctrl+o');
        await until(async () => reports().some((report) => report['colors'] === '7') && events.some((event) => event.kind === 'dialog'), 'the typing or Ctrl+O never reached the page');
        after = viewableWindows();
      }
    } finally {
      stop.abort();
      await running;
      own.remove();
    }
    expect(outcomes).toEqual(askedWindows.map(({ name }) => ({ name, refused: true, appeared: [] })));
    expect({ inputTypes: setUp['inputTypes'], dataList: setUp['dataList'], submitted: setUp['submitted'] }).toEqual({
      inputTypes: ['text', 'text', 'text', 'text', 'text'],
      dataList: 'undefined',
      submitted: true,
    });
    expect(events.filter((event) => event.kind === 'dialog').map((event) => event.data['kind'])).toEqual(['open']);
    expect(before).toContainEqual(expect.stringMatching(/"Mosavel" 1100×760$/));
    expect(after.filter((window) => !before.includes(window))).toEqual([]);
  });

  it('the shipped program opens none for the inspector, edit-menu and emoji keys, in its window or its open dialog, and Ctrl+O still opens that dialog', async () => {
    const env = inspectorKeysOn();
    const stop = new AbortController();
    const running = runHost({ program: shippedProgram, profile, env, stop: stop.signal, timeoutMs: 90_000 });
    let opened: string[] = [];
    let left: string[] = [];
    try {
      const main = await findWindow('Mosavel');
      await untilPainted(main);
      const before = viewableWindows();
      // An empty spot of the controls column: the page takes the keys, nothing there acts.
      await clickAt(main, 130, 700);
      await pressKeys(main, 'ctrl+shift+i', 'ctrl+shift+d', 'shift+F10', 'Menu', 'ctrl+period', 'ctrl+semicolon', 'ctrl+o');
      // The keys before Ctrl+O would have opened their windows before the dialog.
      opened = await windowsUntil(before, () => false, 'a window opening');
      if (opened.length === 1 && opened[0]!.includes('"Abrir"')) {
        const dialog = await findWindow('Abrir');
        await pressKeys(dialog, 'ctrl+shift+i', 'ctrl+shift+d', 'Escape');
        // Escape closes the dialog; an inspector would still be up then, or stay with it.
        await until(async () => {
          left = viewableWindows().filter((window) => !before.includes(window));
          return left.length === 0 || left.some((window) => !window.includes('"Abrir"'));
        }, 'the open dialog never closed');
      }
    } finally {
      stop.abort();
      await running;
    }
    expect(opened).toEqual([expect.stringMatching(/ "Abrir" /)]);
    expect(left).toEqual([]);
  });
});

// A user of their own: a home folder whose user-dirs file names the pictures and documents
// folders (made here) when given, and the environment that points the program at it.
function makeUser(name: string, userDirs: boolean): { home: string; env: Record<string, string> } {
  const home = join(files, name);
  const config = join(home, '.config');
  mkdirSync(config, { recursive: true });
  if (userDirs) {
    mkdirSync(join(home, 'Imágenes'));
    mkdirSync(join(home, 'Documentos'));
    writeFileSync(join(config, 'user-dirs.dirs'), 'XDG_PICTURES_DIR="$HOME/Imágenes"\nXDG_DOCUMENTS_DIR="$HOME/Documentos"\n');
  }
  return { home, env: { HOME: home, XDG_CONFIG_HOME: config } };
}

// The page's side of a row of dialogs: each invoked in turn, the answers reported.
const dialogRow = (kinds: readonly ('open' | 'save')[]) =>
  pageScript((kinds: readonly string[]) => {
    window.addEventListener('load', async () => {
      const options = {
        open: { multiple: false, directory: false, filters: [{ name: 'Imágenes', extensions: ['png'] }] },
        save: { defaultPath: 'playa-puzle.png', filters: [{ name: 'Imagen PNG', extensions: ['png'] }] },
      } as Record<string, unknown>;
      const answers: unknown[] = [];
      for (const kind of kinds) {
        const reply = await window.__MOSAVEL_HOST__!.invoke(`dialog/${kind}`, JSON.stringify({ options: options[kind] }), { 'Content-Type': 'application/json' });
        answers.push(await reply.json());
      }
      mosavelTest.report({ answers });
      mosavelTest.quit();
    });
  }, kinds);

describe('the file dialogs', () => {
  it('start in the folder picked last by either dialog, else pictures or documents, else home', async () => {
    const user = makeUser('ana', true);
    const pictures = join(user.home, 'Imágenes');
    const documents = join(user.home, 'Documentos');
    const photos = join(files, 'fotos');
    const puzzles = join(files, 'puzles');
    mkdirSync(photos);
    mkdirSync(puzzles);
    const rows: { kind: 'open' | 'save'; answer: string; folder: string }[] = [
      { kind: 'open', answer: 'cancel', folder: pictures },
      { kind: 'save', answer: 'cancel', folder: documents },
      { kind: 'open', answer: join(photos, 'playa.png'), folder: pictures },
      // The save follows the folder the photo came from; the second PNG the first one's.
      { kind: 'save', answer: join(puzzles, 'playa-puzle.png'), folder: photos },
      { kind: 'save', answer: join(files, 'borrada', 'playa-solucion.png'), folder: puzzles },
      // The folder picked last no longer exists.
      { kind: 'open', answer: 'cancel', folder: pictures },
      { kind: 'save', answer: 'cancel', folder: documents },
    ];
    const run = await runHost({ profile, env: user.env, answers: rows.map((row) => row.answer), script: dialogRow(rows.map((row) => row.kind)) });
    expect(pageReport(run)['answers']).toEqual(rows.map((row) => (row.answer === 'cancel' ? null : row.answer)));
    expect(eventsOf(run, 'dialog-start')).toEqual(rows.map(({ kind, folder }) => ({ kind, folder })));

    // Without a user-dirs file, GLib knows neither folder.
    const bare = makeUser('bruno', false);
    const again = await runHost({ profile, env: bare.env, answers: ['cancel', 'cancel'], script: dialogRow(['open', 'save']) });
    expect(eventsOf(again, 'dialog-start')).toEqual([
      { kind: 'open', folder: bare.home },
      { kind: 'save', folder: bare.home },
    ]);
  });

  // A name alone lands where the dialog started: first the documents folder, then the
  // folder the user typed into the one before.
  it('the real save dialog starts in the documents folder, then in the folder the user chose', async () => {
    const user = makeUser('carla', true);
    const documents = join(user.home, 'Documentos');
    const chosen = join(files, 'elegida');
    mkdirSync(chosen);
    const typed = ['primera', join(chosen, 'segunda'), 'tercera'];
    const typing: Promise<void>[] = [];
    const run = await runHost({
      profile,
      env: user.env,
      args: ['--real-dialogs'],
      script: dialogRow(['save', 'save', 'save']),
      onEvent: (event) => {
        if (event.kind === 'dialog-shown') typing.push(typeIntoDialog('Guardar', typed[typing.length]!));
      },
    });
    await Promise.all(typing);
    expect(pageReport(run)['answers']).toEqual([join(documents, 'primera.png'), join(chosen, 'segunda.png'), join(chosen, 'tercera.png')]);
    expect(eventsOf(run, 'dialog-start')).toEqual([
      { kind: 'save', folder: documents },
      { kind: 'save', folder: documents },
      { kind: 'save', folder: chosen },
    ]);
  });
});
