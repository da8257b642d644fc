// What the user has chosen on screen. Held while the window is open; never stored.
export const view = {
  selectedRackId: null,
  selectedRackSide: 'Front',
  selectedAuditRackId: null,
  selectedAuditItemId: null,
};

/** Selects the first rack in stored order on its front face and clears every other choice. */
export function selectFirstRack(workspace) {
  const firstId = workspace?.racks?.[0]?.id ?? null;
  view.selectedRackId = firstId;
  view.selectedAuditRackId = firstId;
  view.selectedRackSide = 'Front';
  view.selectedAuditItemId = null;
}
