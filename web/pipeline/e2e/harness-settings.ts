// The grid and settings of the harness's first run, which the browser test repeats in Node.js.
export const harnessGrid = { width: 96, height: 72, maxColors: 6, detail: 4, pxPerMm: 5 } as const;
