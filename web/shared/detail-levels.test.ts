import { describe, expect, it } from 'vitest';
import { type DetailLevel, detailLevels } from './detail-levels';
import { readNativeTables } from './native-tables';

describe('detailLevels', () => {
  const fromPipeline = readNativeTables()['detailLevels'] as Record<string, unknown>[];

  it('has the same rows on the page and in the pipeline', () => {
    expect(fromPipeline).toHaveLength(detailLevels.length);
    expect(detailLevels.map((row) => row.level)).toEqual([1, 2, 3, 4, 5]);
  });

  it.each(detailLevels.map((row, index) => [row.level, index] as const))(
    'level %i agrees field by field',
    (_level, index) => {
      const page = detailLevels[index] as DetailLevel;
      const pipeline = fromPipeline[index] as Record<string, unknown>;
      expect(Object.keys(pipeline)).toEqual(Object.keys(page));
      for (const field of Object.keys(page) as (keyof DetailLevel)[]) {
        expect(pipeline[field], field).toBe(page[field]);
      }
    },
  );
});
