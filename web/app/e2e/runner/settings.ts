// The grid and settings of the runner harness's runs, which the browser test repeats in Node.js.
export const runnerGrid = { width: 96, height: 72, maxColors: 6, detail: 4, pxPerMm: 5 } as const;
