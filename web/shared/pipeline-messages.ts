// The protocol between the page and its pipeline worker.
import type { ContourSet, Puzzle } from './puzzle';

export const pipelineStages = ['smooth', 'palette', 'zones', 'simplify', 'labels', 'contours'] as const;
export type PipelineStage = (typeof pipelineStages)[number];

export interface StartMessage {
  readonly type: 'start';
  readonly runId: number;
  readonly width: number;
  readonly height: number;
  readonly pixels: Uint8Array | Uint8ClampedArray;
  readonly maxColors: number;
  readonly detail: number;
  readonly pxPerMm?: number;
}

export interface ProgressMessage {
  readonly type: 'progress';
  readonly runId: number;
  readonly stage: PipelineStage;
}

export interface ResultMessage {
  readonly type: 'result';
  readonly runId: number;
  readonly puzzle: Puzzle;
  readonly contours: ContourSet;
  readonly durationMs: number;
}

export interface ErrorMessage {
  readonly type: 'error';
  readonly runId: number;
  readonly message: string;
}

export type WorkerMessage = ProgressMessage | ResultMessage | ErrorMessage;
