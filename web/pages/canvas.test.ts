import { describe, expect, it } from 'vitest';
import { type CanvasTransform, canvasFont, drawPathItem, drawRectItem, drawTextItem, type PageContext, renderPage } from './canvas';
import { ptToMm } from './layout';
import type { Page, PageItem, PathItem, RectItem, StrokeStyle, TextItem } from './page-model';
import { dpiToPxPerMm } from './png';
import { layoutText } from './text-layout';

type Call = readonly [string, ...unknown[]];

// Every method call and property assignment, in order; a property set reads as ["name=", value].
function recordingContext(): { context: PageContext; calls: Call[] } {
  const calls: Call[] = [];
  const context = new Proxy(
    {},
    {
      get: (_target, name) => (...args: unknown[]) => void calls.push([String(name), ...args]),
      set: (_target, name, value) => {
        calls.push([`${String(name)}=`, value]);
        return true;
      },
    },
  ) as PageContext;
  return { context, calls };
}

const transform: CanvasTransform = { scale: 2, dx: 10, dy: 20 };
const stroke: StrokeStyle = { color: '#4d4d4d', widthMm: 0.25, join: 'round', cap: 'square' };
const strokeCalls: Call[] = [['strokeStyle=', '#4d4d4d'], ['lineWidth=', 0.5], ['lineJoin=', 'round'], ['lineCap=', 'square'], ['stroke']];

function path(fill: string | null, pathStroke: StrokeStyle | null, fillRule: PathItem['fillRule'] = 'evenodd'): PathItem {
  return {
    kind: 'path',
    subpaths: [
      { points: Float64Array.of(1, 2, 3, 2, 3, 4), closed: true },
      { points: Float64Array.of(5, 6, 7.5, 8), closed: false },
    ],
    fill,
    fillRule,
    stroke: pathStroke,
  };
}

// Both subpaths in one path: (1, 2) lands at (10 + 2, 20 + 4).
const outlineCalls: Call[] = [
  ['beginPath'],
  ['moveTo', 12, 24],
  ['lineTo', 16, 24],
  ['lineTo', 16, 28],
  ['closePath'],
  ['moveTo', 20, 32],
  ['lineTo', 25, 36],
];

function rect(fill: string | null, rectStroke: StrokeStyle | null): RectItem {
  return { kind: 'rect', x: 1, y: 2, width: 30, height: 40.5, fill, stroke: rectStroke };
}

function text(value: string, anchor: TextItem['anchor'], weight: TextItem['weight'] = 'regular'): TextItem {
  return { kind: 'text', text: value, weight, sizePt: 9, color: '#5c5c5c', x: 40, y: 50, anchor };
}

describe('canvasFont', () => {
  it('writes the weight, the unrounded size and the quoted family with its fallback', () => {
    const sizePx = ptToMm(11) * dpiToPxPerMm(300);
    expect(canvasFont('bold', sizePx, 'Atkinson Hyperlegible')).toBe('700 45.833333333333336px "Atkinson Hyperlegible", sans-serif');
    expect(canvasFont('regular', 12, 'Other Face')).toBe('400 12px "Other Face", sans-serif');
    expect(canvasFont('regular', 1e-7, 'F')).toBe('400 1e-7px "F", sans-serif');
  });
});

describe('drawing one item', () => {
  it.each([
    ['fill and stroke: the fill first', path('#aabbcc', stroke), [['fillStyle=', '#aabbcc'], ['fill', 'evenodd'], ...strokeCalls]],
    ['a non-zero fill only', path('#aabbcc', null, 'nonzero'), [['fillStyle=', '#aabbcc'], ['fill', 'nonzero']]],
    ['a stroke only', path(null, stroke), strokeCalls],
    ['neither', path(null, null), []],
  ])('draws a path with %s, all subpaths in one path', (_case, item, paint) => {
    const { context, calls } = recordingContext();
    drawPathItem(context, item, transform);
    expect(calls).toEqual([...outlineCalls, ...paint]);
  });

  it.each([
    ['fill and stroke', rect('#102030', stroke), [['fillStyle=', '#102030'], ['fill', 'nonzero'], ...strokeCalls]],
    ['a stroke only', rect(null, stroke), strokeCalls],
    ['neither', rect(null, null), []],
  ])('draws a rect with %s', (_case, item, paint) => {
    const { context, calls } = recordingContext();
    drawRectItem(context, item, transform);
    expect(calls).toEqual([['beginPath'], ['rect', 12, 24, 60, 81], ...paint]);
  });

  it('places each digit where the text layout puts it, at the unrounded font size', () => {
    const item = text('307', 'center', 'bold');
    const { context, calls } = recordingContext();
    drawTextItem(context, item, transform, 'Label Face');
    const layout = layoutText(item);
    const sizePx = ptToMm(9) * 2;
    expect(calls).toEqual([
      ['font=', `700 ${sizePx}px "Label Face", sans-serif`],
      ['fillStyle=', '#5c5c5c'],
      ...['3', '0', '7'].map((digit, i) => ['fillText', digit, 10 + layout.runs[i]!.x * 2, 20 + layout.baseline * 2]),
    ]);
    // The centre anchor: the runs span the digits' advances around x, the baseline sits below y.
    expect(layout.runs[0]!.x).toBeLessThan(40);
    expect(layout.baseline).toBeGreaterThan(50);
  });

  it('draws a text that is not a digit string in one call at its anchor', () => {
    const { context, calls } = recordingContext();
    drawTextItem(context, text('Leyenda', 'left-baseline'), transform, 'F');
    expect(calls.at(-1)).toEqual(['fillText', 'Leyenda', 90, 120]);
  });
});

describe('renderPage', () => {
  const page: Page = { widthMm: 100, heightMm: 150, items: [] };
  const setup: Call[] = [['save'], ['textAlign=', 'left'], ['textBaseline=', 'alphabetic'], ['fontKerning=', 'none']];

  it.each([
    ['absent: white', {}, [['fillStyle=', '#ffffff'], ['fillRect', 0, 0, 300, 450]]],
    ['none: nothing filled', { background: null }, []],
    ['a colour', { background: '#eeeeee' }, [['fillStyle=', '#eeeeee'], ['fillRect', 0, 0, 300, 450]]],
  ])('fills the background when it is %s', (_case, background, fill) => {
    const { context, calls } = recordingContext();
    renderPage(context, page, { pxPerMm: 3, ...background });
    expect(calls).toEqual([...setup, ...fill, ['restore']]);
  });

  it('draws the items in order inside one saved state, skipping paths without subpaths', () => {
    const empty: PathItem = { kind: 'path', subpaths: [], fill: '#000000', fillRule: 'nonzero', stroke: stroke };
    const items: PageItem[] = [path('#aabbcc', null), empty, rect(null, stroke), text('12', 'left-middle')];
    const { context, calls } = recordingContext();
    renderPage(context, { ...page, items }, { pxPerMm: 2, offsetX: 10, offsetY: 20, fontFamily: 'Preview Face' });

    const expected = (draw: (recorder: PageContext) => void): Call[] => {
      const { context: recorder, calls: drawn } = recordingContext();
      draw(recorder);
      return drawn;
    };
    expect(calls).toEqual([
      ...setup,
      ['fillStyle=', '#ffffff'],
      ['fillRect', 10, 20, 200, 300],
      ...expected((recorder) => drawPathItem(recorder, items[0] as PathItem, transform)),
      ...expected((recorder) => drawRectItem(recorder, items[2] as RectItem, transform)),
      ...expected((recorder) => drawTextItem(recorder, items[3] as TextItem, transform, 'Preview Face')),
      ['restore'],
    ]);
  });

  it('uses the page font when no family is given', () => {
    const { context, calls } = recordingContext();
    renderPage(context, { ...page, items: [text('5', 'center')] }, { pxPerMm: dpiToPxPerMm(300) });
    const font = `400 ${ptToMm(9) * dpiToPxPerMm(300)}px "Atkinson Hyperlegible", sans-serif`;
    expect(calls.find(([name]) => name === 'font=')).toEqual(['font=', font]);
  });

  it('restores the state when an item fails to draw, and lets the failure through', () => {
    const items: PageItem[] = [rect('#102030', null), text('Leyenda', 'center'), rect(null, stroke)];
    const { context, calls } = recordingContext();
    expect(() => renderPage(context, { ...page, items }, { pxPerMm: 1 })).toThrow(RangeError);
    expect(calls[0]).toEqual(['save']);
    expect(calls.at(-1)).toEqual(['restore']);
    expect(calls.filter(([name]) => name === 'save' || name === 'restore')).toHaveLength(2);
    expect(calls.filter(([name]) => name === 'rect')).toHaveLength(1);
  });
});
