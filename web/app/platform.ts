// Picking an image and saving bytes, the same two operations inside the desktop host (native
// dialogs, whole-file reads and writes on the host) and in a browser (a file input, a download).
import { hostBridgeName, hostMarkerName } from './host-channel';
import { uiText } from './ui-text';

export interface ImageFile {
  // Without folders: it is shown in the file line and names the exported files.
  readonly name: string;
  // The whole contents; may be called more than once.
  read(): Promise<Blob>;
}

export function makeImageFile(name: string, blob: Blob): ImageFile {
  return { name, read: () => Promise.resolve(blob) };
}

export interface FileType {
  readonly mimeType: string;
  readonly extension: string;
  readonly filterName: string;
}

export const pdfFileType: FileType = { mimeType: 'application/pdf', extension: 'pdf', filterName: uiText.fileTypes.pdf };
export const pngFileType: FileType = { mimeType: 'image/png', extension: 'png', filterName: uiText.fileTypes.png };

export interface PlatformHandlers {
  readonly imageFilterName: string;
  readonly onImage: (file: ImageFile) => void;
}

export interface Platform {
  // Completes with nothing: a picked file arrives through onImage, a cancel calls nothing.
  openImage(): Promise<void>;
  // True when the bytes were handed over for saving, false when the user cancelled.
  saveFile(fileName: string, bytes: Uint8Array<ArrayBuffer>, fileType: FileType): Promise<boolean>;
}

export const imageExtensions = ['jpg', 'jpeg', 'png', 'webp'] as const;
export const imageAccept = 'image/jpeg,image/png,image/webp';
export const downloadUrlLifetimeMs = 10_000;

export function isDesktopHost(): boolean {
  const host = window as unknown as Record<string, unknown>;
  return host[hostBridgeName] !== undefined || host[hostMarkerName] === true;
}

export function createPlatform(handlers: PlatformHandlers): Platform {
  if (!isDesktopHost()) return createBrowserPlatform(handlers);
  const desktop = import('./desktop-platform').then((module) => module.createDesktopPlatform(handlers));
  // A module that fails to load fails each later call; nobody may have called yet, so the
  // rejection must not count as unhandled at start-up.
  desktop.catch(() => undefined);
  return {
    openImage: async () => {
      await (await desktop).openImage();
    },
    saveFile: async (fileName, bytes, fileType) => (await desktop).saveFile(fileName, bytes, fileType),
  };
}

export function createBrowserPlatform(handlers: PlatformHandlers): Platform {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = imageAccept;
  input.hidden = true;
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    // Emptied before onImage, so that picking the same file again fires another change.
    input.value = '';
    if (file !== undefined) handlers.onImage(makeImageFile(file.name, file));
  });
  document.body.append(input);
  return {
    openImage: async () => {
      input.click();
    },
    saveFile: async (fileName, bytes, fileType) => {
      const url = URL.createObjectURL(new Blob([bytes], { type: fileType.mimeType }));
      const link = document.createElement('a');
      link.href = url;
      link.download = fileName;
      link.click();
      // A download reports neither its end nor a refusal, so the URL outlives its start by a fixed time.
      setTimeout(() => URL.revokeObjectURL(url), downloadUrlLifetimeMs);
      return true;
    },
  };
}

// The last component of a path, after whichever separator comes last: Windows paths use
// backslashes, others slashes.
export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}
