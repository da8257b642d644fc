// Who owns an asset tag or serial number: the devices and blades whose planned values carry
// it. Codes are compared as the audit compares values (trimmed, case and inner white space
// ignored). Used to warn about a code typed twice and to stop a scan meant for another item.
import { normaliseAuditValue } from './audit.js';
import { isZeroU, railPositionOf } from './records.js';
import { isolatedText, textOf, trimmedText } from './text.js';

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

function isRecord(value) {
  return value !== null && typeof value === 'object';
}

// One code of one device or blade. Its heading and place are worked out only when a
// message needs them: a large site has a hundred thousand of these.
class CodeOwner {
  constructor(key, field, rack, device, blade) {
    this.key = key;
    this.field = field.key;
    this.fieldLabel = field.label;
    this.rack = rack;
    this.device = device;
    this.blade = blade;
  }

  get rackId() { return this.rack.id; }

  get rackName() { return trimmedText(this.rack.name); }

  get deviceId() { return this.device.id; }

  get bladeId() { return this.blade ? textOf(this.blade.id) : null; }

  get itemKey() { return this.blade ? `blade:${this.device.id}:${this.bladeId}` : `device:${this.device.id}`; }

  get item() { return this.blade ? { type: 'blade', device: this.device, blade: this.blade } : { type: 'device', device: this.device }; }

  get heading() { return itemHeading(this.item); }

  get position() { return itemPosition(this.item); }
}

function addOwners(owners, rack, device, blade) {
  const record = blade ?? device;
  for (const field of CODE_FIELDS) {
    const key = codeKey(record[field.key]);
    if (key !== '') owners.push(new CodeOwner(key, field, rack, device, blade));
  }
}

/** Every code the rack's devices and blades carry, each with its field, item and rack. */
export function codeOwnersOfRack(rack) {
  const owners = [];
  for (const device of Array.isArray(rack?.devices) ? rack.devices : []) {
    if (!isRecord(device)) continue;
    addOwners(owners, rack, device, null);
    for (const blade of Array.isArray(device.blades) ? device.blades : []) {
      if (isRecord(blade)) addOwners(owners, rack, device, blade);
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
    itemKey: owner.itemKey,
    field: owner.field,
    heading: owner.heading,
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
