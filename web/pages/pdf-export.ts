// The PDF module, loaded on the first PDF export.
export const pdfExportPending = true;
