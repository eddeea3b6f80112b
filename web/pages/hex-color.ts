// "#rrggbb" to its three channels. The whole text is tested first: parseInt alone would read
// "1z" as 1.
const hexColorPattern = /^#[0-9a-fA-F]{6}$/;

export function parseHexColor(value: string): readonly [red: number, green: number, blue: number] {
  if (!hexColorPattern.test(value)) throw new RangeError(`Expected a #rrggbb color: "${value}".`);
  return [
    Number.parseInt(value.slice(1, 3), 16),
    Number.parseInt(value.slice(3, 5), 16),
    Number.parseInt(value.slice(5, 7), 16),
  ];
}
