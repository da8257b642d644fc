import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  scannedCodeOwner, codeOwnersOfRack, plannedElsewhereText, sharedCodeText,
} from '../../../src/frontend/domain/index.js';

const rack = {
  id: 'r1',
  name: 'DH1-R0001',
  devices: [
    { id: 'top', assetTag: 'AT-1', serialNumber: 'SN-1', startU: 20, heightU: 1 },
    { id: 'named', assetTag: '', hostname: 'web-01', serialNumber: 'SN 2', startU: 12, heightU: 1 },
    { id: 'strip', assetTag: 'PDU-7', mountingStyle: 'zeroU', railPosition: 'Right', side: 'Rear' },
    {
      id: 'ch', assetTag: 'CH-20', serialNumber: 'SN-CH', startU: 2, heightU: 8, category: 'bladeChassis',
      blades: [
        { id: 'b3', slot: '3', serialNumber: 'SN-B3', manufacturer: 'Maker', model: 'B1' },
        { id: 'b4', slot: '4', serialNumber: 'AT-1' },
      ],
    },
  ],
};

test('a scanned code is checked against the audited rack\'s other items', () => {
  const cases = [
    ['another device\'s serial', 'device:ch', 'SN-1', 'SN-1 is the serial number of AT-1 at U20.'],
    ['case and inner white space ignored', 'device:top', ' sn  2 ', 'sn  2 is the serial number of web-01 at U12.'],
    ['a 0U strip is named by its rail', 'device:top', 'pdu-7', 'pdu-7 is the asset tag of PDU-7 at Right rail.'],
    ['a blade by its maker and model, at its chassis and slot', 'device:top', 'SN-B3', 'SN-B3 is the serial number of Maker B1 at U2, slot 3.'],
    ['the chassis just recorded, from its blade', 'blade:ch:b3', 'SN-CH', 'SN-CH is the serial number of CH-20 at U2.'],
    ['a code the item itself carries is its own', 'blade:ch:b4', 'AT-1', null],
    ['the item\'s own asset tag', 'device:top', 'AT-1', null],
    ['a code nobody carries', 'device:top', 'AT-999', null],
    ['blank', 'device:top', '   ', null],
  ];
  for (const [name, itemKey, code, expected] of cases) {
    assert.equal(scannedCodeOwner(rack, itemKey, code)?.message ?? null, expected, name);
  }
  assert.deepEqual(
    (({ itemKey, field }) => ({ itemKey, field }))(scannedCodeOwner(rack, 'device:top', 'SN-CH')),
    { itemKey: 'device:ch', field: 'serialNumber' },
  );
});

test('owners carry what the messages elsewhere name', () => {
  const owners = codeOwnersOfRack(rack);
  assert.equal(owners.length, 8, 'blank codes carry no owner');
  const strip = owners.find((owner) => owner.key === 'pdu-7');
  assert.equal(plannedElsewhereText('PDU-7', strip), 'PDU-7 is planned in DH1-R0001 at Right rail.');
  const blade = owners.find((owner) => owner.key === 'sn-b3');
  assert.equal(sharedCodeText(blade), 'Also the serial number of Maker B1 in DH1-R0001 at U2, slot 3.');
});
