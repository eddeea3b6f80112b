// The desktop program's two figures, each the median and minimum of several runs under the
// display it is given (make bench runs it inside xvfb-run):
// - start-up: from starting the program to the page's empty state shown (until the page holds
//   the application: to the page loaded), first with a fresh profile, then with a used one;
// - a 20 MB file written through the channel, as a new file and replacing an existing one.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeProfile, pageReport, pageScript, runHost } from './host-process';

const runs = Number(process.argv[2] ?? 7);
// As users run it: with Mesa's shader cache (the tests turn it off).
const env = { MESA_SHADER_CACHE_DISABLE: undefined };

function summary(label: string, values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  return `${label}: median ${sorted[Math.floor(sorted.length / 2)]!.toFixed(0)} ms, min ${sorted[0]!.toFixed(0)} ms (${values.length} runs)`;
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

async function bigWrite(): Promise<void> {
  const files = mkdtempSync(join(tmpdir(), 'mosavel-bench-'));
  const profile = makeProfile();
  const size = 20_000_000;
  const created: number[] = [];
  const replaced: number[] = [];
  try {
    for (let i = 0; i < runs; i++) {
      const target = join(files, `export-${i}.pdf`);
      const run = await runHost({
        profile,
        env,
        answers: [target],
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
            mosavelTest.quit();
          });
        }, size),
      });
      const times = pageReport(run)['times'] as number[] | undefined;
      if (times === undefined) throw new Error(`no write report: ${run.stderr}`);
      created.push(times[0]!);
      replaced.push(times[1]!);
    }
  } finally {
    profile.remove();
    rmSync(files, { recursive: true, force: true });
  }
  console.log(summary('20 MB written through the channel, new file', created));
  console.log(summary('20 MB written through the channel, replacing the file', replaced));
}

await startUp();
await bigWrite();
