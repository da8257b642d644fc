// Device dialog: add and edit one device of the selected rack.
export function initDeviceDialog() {}
export function openDeviceDialog() {}
