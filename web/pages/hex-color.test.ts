import { describe, expect, it } from 'vitest';
import { parseHexColor } from './hex-color';

describe('parseHexColor', () => {
  it.each([
    { value: '#000000', rgb: [0, 0, 0] },
    { value: '#ffffff', rgb: [255, 255, 255] },
    { value: '#4d4d4d', rgb: [77, 77, 77] },
    { value: '#0a1B2c', rgb: [10, 27, 44] },
    { value: '#0A1B2C', rgb: [10, 27, 44] },
  ])('reads $value', ({ value, rgb }) => {
    expect(parseHexColor(value)).toEqual(rgb);
  });

  // parseInt reads the leading digits of "1z", "+1" or " 1" and stops without a word.
  it.each(['#12345', '#1234567', '123456', '#1z3456', '#12345z', '#+12345', '#-12345', '# 12345', '#12 456', ' #123456', '#123456 ', '#123456\n', '##12345', '#0x1234', '', 'none'])(
    'refuses "%s"',
    (value) => {
      expect(() => parseHexColor(value)).toThrow(new RangeError(`Expected a #rrggbb color: "${value}".`));
    },
  );
});
