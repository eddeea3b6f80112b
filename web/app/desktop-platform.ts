// The desktop bridge module, loaded only inside the desktop host.
export const desktopPlatformPending = true;
