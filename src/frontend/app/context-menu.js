// Context menu for devices and racks.
export function initContextMenu() {}
