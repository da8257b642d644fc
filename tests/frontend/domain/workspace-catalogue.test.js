import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createWorkspaceCatalogue, filledFromWorkspace, indexWorkspaceRacks, lookUpWorkspace, updateWorkspaceRack,
  workspaceModelAtoms, workspaceOfferLabel,
} from '../../../src/frontend/domain/workspace-catalogue.js';

function device(manufacturer, model, values = {}) {
  return { id: `d-${Math.random()}`, category: 'server', manufacturer, model, heightU: 1, depthMM: 772, ...values };
}

function catalogueOf(racks) {
  const catalogue = createWorkspaceCatalogue();
  indexWorkspaceRacks(catalogue, racks);
  return catalogue;
}

function found(catalogue, manufacturer, model) {
  return lookUpWorkspace(catalogue, { manufacturer, model, category: 'server' }).map(({ match }) => match);
}

test('each maker and model is offered once, however its devices spell it', () => {
  const catalogue = catalogueOf([
    { id: 'r1', devices: [device('Dell', 'PowerEdge R660'), device('DELL Inc.', 'PowerEdge  R660'), device('dell', 'poweredge-r660')] },
    { id: 'r2', devices: [device('Dell Technologies', 'PowerEdge R660'), device('Dell', 'PowerEdge R650')] },
  ]);
  const matches = found(catalogue, 'Dell', 'PowerEdge R660');
  assert.equal(matches.length, 1);
  assert.equal(matches[0].manufacturer, 'Dell');
  assert.equal(matches[0].model, 'PowerEdge R660');
  assert.equal(matches[0].workspaceDevices, 4);
  assert.equal(workspaceOfferLabel(matches[0].workspaceDevices), 'From this workspace · 4 devices');
  assert.equal(workspaceOfferLabel(1), 'From this workspace · 1 device');
});

test('the values most devices share; between equally common values the larger; missing values ignored', () => {
  const cases = [
    ['most devices agree', [{ depthMM: 772 }, { depthMM: 772 }, { depthMM: 800 }], 'chassisDepthMM', 772],
    ['a tie plans with the larger', [{ weightKG: 20 }, { weightKG: 23.5 }], 'weightMaxKG', 23.5],
    ['one device knows it', [{ maximumPowerWatts: null }, { maximumPowerWatts: 1400 }, {}], 'maximumPowerWatts', 1400],
    ['nobody knows it', [{ numberOfPSUs: null }, { numberOfPSUs: '' }], 'psuMaxCount', undefined],
    ['a zero-U strip keeps 0 U', [{ heightU: 0 }, { heightU: 0 }, { heightU: 1 }], 'heightU', 0],
    ['nonsense is not a value', [{ depthMM: -5 }, { depthMM: Number.NaN }, { depthMM: '600' }, { depthMM: 0 }], 'chassisDepthMM', undefined],
  ];
  for (const [what, values, member, expected] of cases) {
    const devices = values.map((value) => ({ ...device('Acme', 'Box 1'), depthMM: undefined, heightU: undefined, ...value }));
    const [match] = found(catalogueOf([{ id: 'r', devices }]), 'Acme', 'Box 1');
    assert.equal(match.specification[member], expected, what);
  }
});

test('blades are not offered; their chassis is one device', () => {
  const chassis = {
    ...device('HPE', 'Synergy 12000 Frame', { category: 'bladeChassis', heightU: 10 }),
    blades: [{ id: 'b1', slot: '1', manufacturer: 'HPE', model: 'Synergy 480 Gen11' }, { id: 'b2', slot: '2', manufacturer: 'HPE', model: 'Synergy 480 Gen11' }],
  };
  const catalogue = catalogueOf([{ id: 'r', devices: [chassis] }]);
  assert.deepEqual(found(catalogue, 'HPE', 'Synergy 480 Gen11'), []);
  assert.equal(found(catalogue, 'HPE', 'Synergy 12000 Frame')[0].workspaceDevices, 1);
});

test('look-ups forgive the family word, generation spellings and the maker\'s other names; not close finds nothing', () => {
  const catalogue = catalogueOf([{
    id: 'r',
    devices: [device('HPE', 'ProLiant DL380 Gen11'), device('HPE', 'ProLiant DL380 Gen11'), device('HPE', 'ProLiant DL360 Gen11'),
      device('Dell', 'PowerEdge R660'), device('Dell', 'PowerEdge R660xs')],
  }]);
  const cases = [
    ['HPE', 'ProLiant DL380 Gen11', ['ProLiant DL380 Gen11']],
    ['hp', 'DL380 G11', ['ProLiant DL380 Gen11']],
    ['Hewlett Packard Enterprise', 'dl380 generation 11', ['ProLiant DL380 Gen11']],
    ['HPE', 'DL380', ['ProLiant DL380 Gen11']],
    ['Dell', 'R660', ['PowerEdge R660', 'PowerEdge R660xs']],
    ['Dell Inc.', 'PowerEdge R660xs', ['PowerEdge R660xs']],
    ['Dell', 'R66', []],
    ['Dell', 'PowerEdge', []],
    ['Lenovo', 'R660', []],
    ['HPE', '', []],
  ];
  for (const [manufacturer, model, models] of cases) {
    assert.deepEqual(found(catalogue, manufacturer, model).map((match) => match.model), models, `${manufacturer} / ${model}`);
  }
  assert.deepEqual(workspaceModelAtoms('X440-G2-24t-10GE4'), workspaceModelAtoms('X440-Gen2-24t-10GE4'));
});

test('changes are followed rack by rack, and end where a fresh index would', () => {
  const racks = [
    { id: 'r1', devices: [device('Dell', 'PowerEdge R660'), device('Dell', 'PowerEdge R660')] },
    { id: 'r2', devices: [device('Dell', 'PowerEdge R660', { depthMM: 800 })] },
  ];
  const catalogue = catalogueOf(racks);
  assert.equal(found(catalogue, 'Dell', 'R660')[0].specification.chassisDepthMM, 772);

  racks[0] = { id: 'r1', devices: [device('Dell', 'PowerEdge R660', { depthMM: 800 }), device('Cisco', 'Nexus 9336C-FX2')] };
  updateWorkspaceRack(catalogue, 'r1', racks[0]);
  const r660 = found(catalogue, 'Dell', 'R660')[0];
  assert.equal(r660.workspaceDevices, 2);
  assert.equal(r660.specification.chassisDepthMM, 800);
  assert.equal(found(catalogue, 'Cisco', '9336C-FX2').length, 1);

  updateWorkspaceRack(catalogue, 'r2', null);
  racks.pop();
  updateWorkspaceRack(catalogue, 'r3', { id: 'r3', devices: [] });
  const fresh = catalogueOf(racks);
  for (const [maker, model] of [['Dell', 'R660'], ['Cisco', 'Nexus 9336C-FX2']]) {
    assert.deepEqual(found(catalogue, maker, model), found(fresh, maker, model), model);
  }
  updateWorkspaceRack(catalogue, 'r1', null);
  assert.equal(catalogue.groups.size, 0);
  assert.equal(catalogue.byMaker.get('dell')?.size ?? 0, 0);
});

test('a catalogue entry\'s missing values are filled from the Workspace, never its own', () => {
  const catalogue = catalogueOf([{
    id: 'r',
    devices: [device('HP', 'DL380 Gen10', { depthMM: 679, weightKG: 19.5 }), device('HPE', 'DL380 Gen10', { depthMM: 679 })],
  }]);
  const entry = {
    modelId: 'hpe-proliant-dl380-gen10', manufacturer: 'HPE', model: 'ProLiant DL380 Gen10', category: 'server',
    specification: { heightU: 2, weightMaxKG: 22.3 },
  };
  const filled = filledFromWorkspace(catalogue, entry);
  assert.deepEqual(filled.specification, { heightU: 2, weightMaxKG: 22.3, chassisDepthMM: 679 });
  assert.deepEqual(filled.workspaceFilled, ['chassisDepthMM']);
  assert.equal(filled.workspaceDevices, 2);
  assert.deepEqual(entry.specification, { heightU: 2, weightMaxKG: 22.3 });

  const complete = { ...entry, specification: { heightU: 2, chassisDepthMM: 700, weightMaxKG: 22.3 } };
  assert.equal(filledFromWorkspace(catalogue, { ...complete, specification: { ...complete.specification, maximumPowerWatts: 800, psuMaxCount: 2 } }).workspaceFilled, undefined);
  const other = { ...entry, model: 'ProLiant DL360 Gen10' };
  assert.equal(filledFromWorkspace(catalogue, other), other);
  const bare = { manufacturer: 'HPE', model: 'ProLiant DL380 Gen10' };
  assert.equal(filledFromWorkspace(catalogue, bare).specification.chassisDepthMM, 679);
});
