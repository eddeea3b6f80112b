// The desktop program's two figures, each the median and minimum of several runs under the
// display it is given (make bench runs it inside xvfb-run):
// - start-up: from starting the program to the page's empty state shown (until the page holds
//   the application: to the page loaded), first with a fresh profile, then with a used one;
// - a 20 MB file written through the channel, as a new file and replacing an existing one, and
//   how much the program's peak memory grows with it.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeProfile, pageReport, pageScript, runHost } from './host-process';

const runs = Number(process.argv[2] ?? 7);
// As users run it: with Mesa's shader cache (the tests turn it off).
const env = { MESA_SHADER_CACHE_DISABLE: undefined };

function median(values: number[]): number {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
}

function summary(label: string, values: number[]): string {
  return `${label}: median ${median(values).toFixed(0)} ms, min ${Math.min(...values).toFixed(0)} ms (${values.length} runs)`;
}

// Reported after the frame that shows the state has been painted.
const shownScript = pageScript(() => {
  const shown = (state: string) =>
    requestAnimationFrame(() => requestAnimationFrame(() => {
      mosavelTest.report({ shown: state });
      mosavelTest.quit();
    }));
  const watch = () => {
    const root = document.querySelector<HTMLElement>('[data-state]');
    if (root?.dataset['state'] === 'empty') return shown('empty');
    if (root === null && document.readyState === 'complete') return shown('loaded');
    setTimeout(watch, 5);
  };
  document.addEventListener('DOMContentLoaded', watch);
}, null);

async function startUp(): Promise<void> {
  const fresh: number[] = [];
  const used: number[] = [];
  let state = '';
  for (let i = 0; i < runs; i++) {
    const profile = makeProfile();
    try {
      for (const times of [fresh, used]) {
        const run = await runHost({ profile, env, script: shownScript });
        const event = run.events.find((candidate) => candidate.kind === 'page');
        if (event === undefined) throw new Error(`no start-up report: ${run.stderr}`);
        state = String((event.data['value'] as Record<string, unknown>)['shown']);
        times.push(event.atMs);
      }
    } finally {
      profile.remove();
    }
  }
  console.log(summary(`start-up to the page ${state}, fresh profile`, fresh));
  console.log(summary(`start-up to the page ${state}, used profile`, used));
}

// The program's peak resident memory so far, in bytes.
function peakMemoryBytes(pid: number): number {
  const match = /^VmHWM:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  if (match === null) throw new Error('no VmHWM line');
  return Number(match[1]) * 1024;
}

// Each run writes the file twice; a run writing empty files gives the memory the writes add.
async function bigWrite(): Promise<void> {
  const files = mkdtempSync(join(tmpdir(), 'mosavel-bench-'));
  const profile = makeProfile();
  const bodySize = 20_000_000;
  const created: number[] = [];
  const replaced: number[] = [];
  const peaks: Record<'empty' | 'full', number[]> = { empty: [], full: [] };
  try {
    for (let i = 0; i < 2 * runs; i++) {
      const kind = i % 2 === 0 ? 'empty' : 'full';
      const size = kind === 'full' ? bodySize : 0;
      const target = join(files, `export-${i}.pdf`);
      let pid = 0;
      const run = await runHost({
        profile,
        env,
        answers: [target],
        onStart: (started) => (pid = started),
        // Read while the program still runs: it ends at once when told.
        onEvent: (event, tell) => {
          if (event.kind !== 'page') return;
          peaks[kind].push(peakMemoryBytes(pid));
          tell('measured');
        },
        script: pageScript((size: number) => {
          const host = window.__MOSAVEL_HOST__!;
          window.addEventListener('load', async () => {
            const saveOptions = { options: { defaultPath: 'x.pdf', filters: [{ name: 'Documento PDF', extensions: ['pdf'] }] } };
            const path = await (await host.invoke('dialog/save', JSON.stringify(saveOptions), { 'Content-Type': 'application/json' })).json();
            const bytes = new Uint8Array(size);
            for (let j = 0; j < size; j++) bytes[j] = (j * 2654435761) >>> 24;
            const times = [];
            for (let round = 0; round < 2; round++) {
              const started = performance.now();
              const reply = await host.invoke('fs/write-file', bytes, { 'Content-Type': 'application/octet-stream', 'X-Mosavel-Path': encodeURIComponent(path) });
              if (reply.status !== 200) throw new Error(await reply.text());
              times.push(performance.now() - started);
            }
            mosavelTest.report({ times });
            await mosavelTest.told('measured');
            mosavelTest.quit();
          });
        }, size),
      });
      const times = pageReport(run)['times'] as number[] | undefined;
      if (times === undefined) throw new Error(`no write report: ${run.stderr}`);
      if (kind === 'empty') continue;
      created.push(times[0]!);
      replaced.push(times[1]!);
    }
  } finally {
    profile.remove();
    rmSync(files, { recursive: true, force: true });
  }
  console.log(summary('20 MB written through the channel, new file', created));
  console.log(summary('20 MB written through the channel, replacing the file', replaced));
  const added = (median(peaks.full) - median(peaks.empty)) / bodySize;
  console.log(`20 MB written through the channel: the program's peak memory grows by ${added.toFixed(2)} × the body`);
}

await startUp();
await bigWrite();
