// Who owns an asset tag or serial number: the devices and blades whose planned values carry
// it. Codes are compared as the audit compares values (trimmed, case and inner white space
// ignored). Used to warn about a code typed twice and to stop a scan meant for another item.
import { normaliseAuditValue, auditItemsForRack } from './audit.js';
import { isZeroU, railPositionOf } from './records.js';
import { isolatedText, trimmedText } from './text.js';

export const CODE_FIELDS = Object.freeze([
  Object.freeze({ key: 'assetTag', label: 'asset tag' }),
  Object.freeze({ key: 'serialNumber', label: 'serial number' }),
]);

export function codeKey(value) {
  return normaliseAuditValue(value);
}

function firstText(...values) {
  return values.map(trimmedText).find((value) => value !== '') ?? '';
}

function makerAndModel(record) {
  return [record.manufacturer, record.model].map(trimmedText).filter((part) => part !== '').join(' ');
}

/** How an item is named in messages: its asset tag, else host name, else maker and model. */
export function itemHeading(item) {
  if (item.type === 'blade') {
    const { blade } = item;
    return firstText(blade.assetTag, blade.hostname, makerAndModel(blade)) || `Blade ${trimmedText(blade.slot)}`;
  }
  return firstText(item.device.assetTag, item.device.hostname, makerAndModel(item.device));
}

/** "U12", "Left rail" for a 0U strip, "U10, slot 3" for a blade of the chassis at U10. */
export function itemPosition(item) {
  const { device } = item;
  if (isZeroU(device)) return `${railPositionOf(device)} rail`;
  const unit = `U${trimmedText(device.startU)}`;
  return item.type === 'blade' ? `${unit}, slot ${trimmedText(item.blade.slot)}` : unit;
}

/** One entry per code an item carries: its key, field, and the item's rack, heading and place. */
export function codeOwnersOfRack(rack) {
  const owners = [];
  for (const item of auditItemsForRack(rack)) {
    const record = item.type === 'blade' ? item.blade : item.device;
    for (const field of CODE_FIELDS) {
      const key = codeKey(record[field.key]);
      if (key === '') continue;
      owners.push({
        key,
        field: field.key,
        fieldLabel: field.label,
        itemKey: item.key,
        deviceId: item.device.id,
        bladeId: item.type === 'blade' ? item.blade.id : null,
        rackId: rack.id,
        rackName: trimmedText(rack.name),
        heading: itemHeading(item),
        position: itemPosition(item),
      });
    }
  }
  return owners;
}

/**
 * A code typed while auditing `itemKey` of `rack`, checked before it is recorded. Answers
 * null when it is none of the rack's other items' codes (or is one of this item's own);
 * else the owner, with `message` "SN-A-1 is the serial number of AT-100 at U10.".
 */
export function scannedCodeOwner(rack, itemKey, code) {
  const key = codeKey(code);
  if (key === '') return null;
  const owners = codeOwnersOfRack(rack).filter((owner) => owner.key === key);
  if (owners.length === 0 || owners.some((owner) => owner.itemKey === itemKey)) return null;
  const owner = owners[0];
  return {
    ...owner,
    message: `${isolatedText(trimmedText(code))} is the ${owner.fieldLabel} of ${isolatedText(owner.heading)} at ${isolatedText(owner.position)}.`,
  };
}

/** "AT-10002 is planned in DH1-R0002 at U12." for a code planned in another rack. */
export function plannedElsewhereText(code, owner) {
  return `${isolatedText(trimmedText(code))} is planned in ${isolatedText(owner.rackName)} at ${isolatedText(owner.position)}.`;
}

/** "Also the asset tag of AT-77 in DH2-R0040 at U12." under a device dialog box. */
export function sharedCodeText(owner) {
  return `Also the ${owner.fieldLabel} of ${isolatedText(owner.heading)} in ${isolatedText(owner.rackName)} at ${isolatedText(owner.position)}.`;
}
