// Rack workspace view: browser, detail, elevation and the rack dialog.
export function initRacksView() {}
export function renderRacksView() {}
export function selectRack(_rackId) {}
