import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  catalogueFallbackQueries, catalogueMatchToDevice, catalogueQueryCandidates, catalogueURL,
} from '../../../src/frontend/domain/catalogue.js';
import { CATALOGUE_BASE_URL } from '../../../src/frontend/domain/build-settings.js';

const asPairs = (queries) => queries.map((query) => `${query.manufacturer} | ${query.model} | ${query.category}`);
const candidates = (manufacturer, model, category = 'server') => asPairs(catalogueQueryCandidates({ manufacturer, model, category }));

test('candidate queries: raw, cleaned with the canonical maker, then family forms', () => {
  const cases = [
    ['hp', 'dl380 gen11', 'server', ['hp | dl380 gen11 | server', 'HPE | dl380 Gen11 | server', 'HPE | ProLiant dl380 Gen11 | server']],
    ['Dell', 'R660', 'server', ['Dell | R660 | server', 'Dell | PowerEdge R660 | server']],
    ['dell emc', 'xe 9680', 'server', ['dell emc | xe 9680 | server', 'Dell | xe 9680 | server', 'Dell | PowerEdge xe 9680 | server']],
    ['Cisco', '5596', 'networkSwitch',
      ['Cisco | 5596 | networkSwitch', 'Cisco | Nexus 5596 | networkSwitch', 'Cisco | Catalyst 5596 | networkSwitch']],
    ['Cisco', 'Catalyst 9300', 'server', ['Cisco | Catalyst 9300 | server']],
    ['Cisco', 'cat 9300', 'server', ['Cisco | cat 9300 | server', 'Cisco | Catalyst 9300 | server']],
    ['Cisco', 'Cat9300', 'server', ['Cisco | Cat9300 | server', 'Cisco | Catalyst 9300 | server']],
    ['cisco', 'N5K 5596UP', 'server', ['cisco | N5K 5596UP | server', 'Cisco | Nexus 5596UP | server']],
    ['Cisco', 'nexus9k 93180', 'server', ['Cisco | nexus9k 93180 | server', 'Cisco | Nexus 93180 | server']],
    ['Cisco Systems', '4948', 'server', ['Cisco Systems | 4948 | server']],
    ['pure', 'Pure Storage X', 'storage', ['pure | Pure Storage X | storage', 'Pure Storage | Storage X | storage']],
    ['  Palo  Alto ', ' PA-5220 ', 'networkAppliance',
      ['Palo Alto | PA-5220 | networkAppliance', 'Palo Alto Networks | PA-5220 | networkAppliance']],
    ['HPE', 'HPE', 'server', ['HPE | HPE | server']],
    ['', '', '', [' |  | server']],
  ];
  for (const [manufacturer, model, category, expected] of cases) {
    assert.deepEqual(candidates(manufacturer, model, category), expected, `${manufacturer} / ${model}`);
  }
});

test('every spelling of an HPE generation reaches the same ProLiant model', () => {
  const cases = [['HP', 'DL380G11'], ['hp', 'dl380 g11'], ['HPE', 'DL380 GEN 11'], ['hewlett-packard enterprise', 'dl380 generation-11']];
  for (const [manufacturer, model] of cases) {
    const queries = catalogueQueryCandidates({ manufacturer, model, category: 'server' });
    const wanted = queries.filter((query) => query.manufacturer === 'HPE'
      && query.model.toLowerCase().replace(/ /g, '') === 'proliantdl380gen11');
    assert.equal(wanted.length, 1, `${manufacturer} / ${model}`);
  }
});

test('the cleaned model rewrites generations and separators only where the rules say', () => {
  const cleaned = (model, manufacturer = 'Acme') => catalogueQueryCandidates({ manufacturer, model })[1]?.model
    ?? catalogueQueryCandidates({ manufacturer, model })[0].model;
  const cases = [
    ['ML350 G10', 'ML350 Gen10'],
    ['gen9x', 'gen9x'],
    ['G100', 'G100'],
    ['SG350-28', 'SG350-28'],
    ['R660 / rack', 'R660-rack'],
    ['a--b', 'a--b'],
    ['x_y / z', 'x-y-z'],
    ['Acme  Box   2', 'Box 2'],
    ['ACME\u00a0Box', 'Box'],
    ['Acmebox', 'Acmebox'],
    ['gen 1_', 'gen 1-'],
  ];
  for (const [model, expected] of cases) assert.equal(cleaned(model), expected, model);
});

test('fallback queries cover every other category in catalogue order', () => {
  const queries = catalogueFallbackQueries({ manufacturer: 'CISCO', model: '4948', category: 'server' });
  assert.deepEqual([...new Set(queries.map((query) => query.category))],
    ['networkSwitch', 'storage', 'bladeChassis', 'networkAppliance', 'pdu', 'other']);
  assert.ok(queries.some((query) => query.category === 'networkSwitch' && query.model === 'Catalyst 4948'));
  assert.equal(queries.filter((query) => query.category === 'server').length, 0);
  const unknown = catalogueFallbackQueries({ manufacturer: 'Dell', model: 'R660', category: 'toaster' });
  assert.equal(new Set(unknown.map((query) => query.category)).size, 7);
  const defaulted = catalogueFallbackQueries({ manufacturer: 'Dell', model: 'R660' });
  assert.equal(defaulted.some((query) => query.category === 'server'), false);
});

test('the request address carries exactly three form-encoded parameters', () => {
  const url = catalogueURL({ manufacturer: ' Dell & EMC ', model: 'R660 / rack', category: 'server' }, 'https://catalogue.test/');
  assert.equal(url, 'https://catalogue.test/v1/specifications?manufacturer=Dell+%26+EMC&model=R660+%2F+rack&category=server');
  const parsed = new URL(url);
  assert.deepEqual([...parsed.searchParams], [['manufacturer', 'Dell & EMC'], ['model', 'R660 / rack'], ['category', 'server']]);
  const encoded = catalogueURL({ manufacturer: 'Ünï*-._~', model: '\u3000x\u3000', category: 'pdu' }, 'https://c.test');
  assert.equal(encoded, 'https://c.test/v1/specifications?manufacturer=%C3%9Cn%C3%AF*-._%7E&model=x&category=pdu');
  assert.ok(catalogueURL({ manufacturer: 'a', model: 'b' }).startsWith(`${CATALOGUE_BASE_URL}/v1/specifications?`));
  assert.ok(catalogueURL({ manufacturer: 'a', model: 'b' }).endsWith('&category=server'));
});

test('a match gives the ten reusable hardware values only', () => {
  const full = {
    modelId: 'm-1', manufacturer: 'Dell', model: 'PowerEdge R660', category: 'server', family: 'PowerEdge',
    specification: { heightU: 1, chassisDepthMM: 772, weightMaxKG: 21.2, weightMinKG: 17, psuMaxCount: 2, psuMinCount: 1, maximumPowerWatts: 1400 },
    source: { title: 'Dell specification', url: 'https://example.com/r660.pdf' },
    assetTag: 'never', serialNumber: 'never',
  };
  const cases = [
    ['full match', full, {
      category: 'server', manufacturer: 'Dell', model: 'PowerEdge R660', heightU: 1, depthMM: 772, weightKG: 21.2,
      numberOfPSUs: 2, maximumPowerWatts: 1400, specSourceTitle: 'Dell specification', specSourceURL: 'https://example.com/r660.pdf',
    }],
    ['minimum values as fallbacks, zero kept', { category: '', specification: { heightU: 0, weightMinKG: 18, psuMaxCount: null, psuMinCount: 1 } }, {
      category: 'other', manufacturer: '', model: '', heightU: 0, depthMM: '', weightKG: 18,
      numberOfPSUs: 1, maximumPowerWatts: '', specSourceTitle: '', specSourceURL: '',
    }],
    ['no specification', { manufacturer: 'HPE', model: null, source: null }, {
      category: 'other', manufacturer: 'HPE', model: '', heightU: '', depthMM: '', weightKG: '',
      numberOfPSUs: '', maximumPowerWatts: '', specSourceTitle: '', specSourceURL: '',
    }],
    ['not an object', null, {
      category: 'other', manufacturer: '', model: '', heightU: '', depthMM: '', weightKG: '',
      numberOfPSUs: '', maximumPowerWatts: '', specSourceTitle: '', specSourceURL: '',
    }],
  ];
  for (const [name, match, expected] of cases) {
    const values = catalogueMatchToDevice(match);
    assert.deepEqual(values, expected, name);
    assert.deepEqual(Object.keys(values), Object.keys(expected), name);
  }
});
