// The platform inside the desktop host: its native dialogs, and whole-file reads and writes of
// the paths those dialogs returned. Loaded only inside the host.
import { hostBridge, pickImageFile, pickSavePath, readPickedFile, writePickedFile } from './host-channel';
import type { Platform, PlatformHandlers } from './platform';
import { baseName, imageExtensions } from './platform';

export function createDesktopPlatform(handlers: PlatformHandlers): Platform {
  return {
    openImage: async () => {
      const filters = [{ name: handlers.imageFilterName, extensions: [...imageExtensions] }];
      const path = await pickImageFile(hostBridge(), { multiple: false, directory: false, filters });
      if (path === null) return;
      // Nothing is read until intake asks, and each call reads the file as it is then.
      const read = async () => new Blob([await readPickedFile(hostBridge(), path)]);
      handlers.onImage({ name: baseName(path), read });
    },
    saveFile: async (fileName, bytes, fileType) => {
      const filters = [{ name: fileType.filterName, extensions: [fileType.extension] }];
      const path = await pickSavePath(hostBridge(), { defaultPath: fileName, filters });
      if (path === null) return false;
      await writePickedFile(hostBridge(), path, bytes);
      return true;
    },
  };
}
