// Shared by the worker's tests: whether the pipeline in the module is complete yet (zone
// building and contour tracing land separately), and the tests' grid.
import { embeddedPipeline } from './embedded-pipeline';
import { testGrid } from './test-grid';

export { testGrid };

export const incompleteMessagePrefix = 'The pipeline is incomplete';

function reportsIncomplete(): boolean {
  try {
    embeddedPipeline().run(
      { width: 32, height: 24, pixels: testGrid(32, 24), maxColors: 4, detail: 4, detailText: '', pxPerMm: 5 },
      () => {},
    );
    return false;
  } catch (error) {
    return error instanceof Error && error.message.startsWith(incompleteMessagePrefix);
  }
}

// True while a valid run ends with the "incomplete" error instead of a result.
export const pipelineIncomplete = reportsIncomplete();
