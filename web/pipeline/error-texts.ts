// The fixed English texts of the failures that the worker raises before the pipeline runs.
// The first three are the C++ boundary's own texts, so both layers fail alike.

export const gridSizeMessage = 'The grid width and height must be whole numbers of pixels, 0 or more.';
export const gridTooLargeMessage = 'The grid has too many pixels to process.';
export const pixelBufferMessage = 'The pixel buffer must hold 4 bytes for every pixel of the grid.';
export const pxPerMmMessage = 'pxPerMm must be a number when it is given.';
export const outOfMemoryMessage = "Out of memory: the grid is too large for the pipeline's memory.";
