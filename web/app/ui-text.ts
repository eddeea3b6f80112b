// Every text the user reads, in one table: the interface is in Spanish ("…" is the single
// ellipsis character throughout).
export const uiText = {
  appName: 'Mosavel',
  emptyState: 'Abre una imagen o arrástrala aquí',
  openImage: 'Abrir imagen…',
  imageFilterName: 'Imágenes',
  colorsLabel: 'Número máximo de colores',
  detailLabel: 'Detalle',
  detailMin: 'Zonas grandes',
  detailMax: 'Mucho detalle',
  viewLabel: 'Vista',
  views: {
    puzzle: 'Puzle',
    solution: 'Solución',
    original: 'Original',
  },
  paperLabel: 'Papel',
  papers: {
    a4: 'A4',
    letter: 'Carta',
  },
  exportPdf: 'Exportar PDF…',
  exportPng: 'Exportar PNG…',
  fileTypes: {
    pdf: 'Documento PDF',
    png: 'Imagen PNG',
  },
  fileNames: {
    puzzle: 'puzle',
    solution: 'solucion',
  },
  previewLabel: 'Vista previa',
  stages: {
    smooth: 'Suavizando…',
    palette: 'Calculando colores…',
    zones: 'Creando zonas…',
    simplify: 'Simplificando zonas…',
    labels: 'Colocando números…',
    contours: 'Trazando contornos…',
  },
  errors: {
    unreadable: 'No se pudo abrir la imagen. Formatos admitidos: JPG, PNG y WebP.',
    tooSmall: 'La imagen es demasiado pequeña (mínimo 100 px).',
    tooElongated: 'La imagen es demasiado alargada (proporción máxima 20:1).',
    pipeline: 'Se produjo un error al generar el puzle.',
    export: 'No se pudo exportar el archivo.',
  },
} as const;

// The result line, e.g. "143 zonas · 11 de 12 colores"; "colores" stays plural whatever the numbers.
export function resultSummary(zoneCount: number, colorsUsed: number, maxColors: number): string {
  return `${zoneCount} ${zoneCount === 1 ? 'zona' : 'zonas'} · ${colorsUsed} de ${maxColors} colores`;
}
