// A small deterministic photo-like grid for the worker's tests and its browser harness.

// Four flat quadrants and a disc, with a little noise from a fixed-seed generator, so that
// every stage has real work: several colours, zones above the minimum area, curved borders.
export function testGrid(width: number, height: number, seed = 1): Uint8Array<ArrayBuffer> {
  const quadrants = [
    [200, 60, 50],
    [40, 120, 200],
    [230, 210, 80],
    [60, 160, 90],
  ] as const;
  const pixels = new Uint8Array(4 * width * height);
  let state = seed >>> 0;
  const noise = (): number => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return (state >>> 24) % 13 - 6;
  };
  const radius = Math.min(width, height) / 4;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const dx = x + 0.5 - width / 2;
      const dy = y + 0.5 - height / 2;
      const base =
        dx * dx + dy * dy < radius * radius
          ? ([245, 245, 240] as const)
          : quadrants[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)]!;
      const i = 4 * (y * width + x);
      for (let channel = 0; channel < 3; channel++) {
        pixels[i + channel] = Math.max(0, Math.min(255, base[channel]! + noise()));
      }
      pixels[i + 3] = 255;
    }
  }
  return pixels;
}
