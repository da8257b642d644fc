// The team catalogue server, started from the build on a loopback port with a
// certificate made here: the wire format, its refusals, the shorthand table through the
// pages' own look-up code, and one look-up from the pages in Chromium over HTTPS.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CATALOGUE_BASE_URL } from '../../src/frontend/domain/build-settings.js';
import { catalogueURL } from '../../src/frontend/domain/catalogue.js';
import { fetchCatalogueMatches } from '../../src/frontend/app/catalogue-fetch.js';
import { startServer } from '../e2e/harness.mjs';

const binary = process.env.VELMORA_CATALOGUE_SERVER ?? path.resolve('build/velmora-catalogue');
const catalogueHost = new URL(CATALOGUE_BASE_URL).hostname;
const scratch = mkdtempSync(path.join(tmpdir(), 'velmora-catalogue-server-'));
const certFile = path.join(scratch, 'cert.pem');
const keyFile = path.join(scratch, 'key.pem');
let cert;
const servers = [];

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

/** GET (or `method`) over HTTPS, trusting only the test's certificate. */
function request(base, target, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const call = https.request(new URL(target, base), { method, headers, ca: cert, servername: 'localhost' }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, text: Buffer.concat(chunks).toString() }));
    });
    call.on('error', reject);
    call.end(body);
  });
}

async function startCatalogue(...extra) {
  const port = await freePort();
  const child = spawn(binary, ['--listen', `127.0.0.1:${port}`, '--cert', certFile, '--key', keyFile, ...extra],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  servers.push(child);
  let log = '';
  child.stderr.on('data', (chunk) => { log += chunk; });
  const base = `https://127.0.0.1:${port}`;
  for (let attempt = 0; attempt < 100; attempt += 1) {
    if (child.exitCode !== null) throw new Error(`velmora-catalogue exited: ${log}`);
    try {
      await request(base, '/');
      return { base, port };
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  throw new Error(`velmora-catalogue did not answer: ${log}`);
}

function run(...args) {
  try {
    return { status: 0, out: execFileSync(binary, args, { stdio: ['ignore', 'pipe', 'pipe'] }).toString() };
  } catch (error) {
    return { status: error.status, out: `${error.stdout}${error.stderr}` };
  }
}

let server;
before(async () => {
  // A self-signed certificate for loopback, as the README describes.
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=localhost',
    '-addext', `subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:${catalogueHost}`,
    '-keyout', keyFile, '-out', certFile], { stdio: 'ignore' });
  cert = (await import('node:fs')).readFileSync(certFile);
  server = await startCatalogue();
});

after(async () => {
  for (const child of servers) {
    if (child.exitCode === null) {
      child.kill();
      await once(child, 'exit');
    }
  }
  rmSync(scratch, { recursive: true, force: true });
});

describe('wire format', () => {
  test('a look-up answers the matches as JSON that any page may read', async () => {
    const url = catalogueURL({ manufacturer: 'HPE', model: 'ProLiant DL380 Gen10', category: 'server' }, server.base);
    const answer = await request(server.base, url, { headers: { accept: 'application/json' } });
    assert.equal(answer.status, 200);
    assert.match(answer.headers['content-type'], /^application\/json/);
    assert.equal(answer.headers['access-control-allow-origin'], '*');
    const { matches } = JSON.parse(answer.text);
    assert.deepEqual(matches.map((match) => match.model), ['ProLiant DL380 Gen10', 'ProLiant DL380 Gen10 Plus']);
    assert.equal(matches[0].specification.heightU, 2);
  });

  test('a team dataset is served, and encoded values reach it unchanged', async () => {
    const dataset = path.join(scratch, 'team.json');
    writeFileSync(dataset, JSON.stringify({
      format: 'velmora-catalogue', version: 1,
      entries: [{ modelId: 'team-1', manufacturer: 'Dell & EMC', model: 'R660 / rack', category: 'server', specification: { heightU: 1 } }],
    }));
    const team = await startCatalogue('--dataset', dataset);
    const url = catalogueURL({ manufacturer: 'Dell & EMC', model: 'R660 / rack', category: 'server' }, team.base);
    assert.match(url, /manufacturer=Dell\+%26\+EMC&model=R660\+%2F\+rack/);
    const { matches } = JSON.parse((await request(team.base, url)).text);
    assert.deepEqual(matches.map((match) => match.modelId), ['team-1']);
    // The built-in data is not served beside it.
    const builtIn = catalogueURL({ manufacturer: 'HPE', model: 'ProLiant DL380 Gen10', category: 'server' }, team.base);
    assert.deepEqual(JSON.parse((await request(team.base, builtIn)).text), { matches: [] });
  });

  test('refusals: 400 for a missing parameter, 404 elsewhere, oversized requests; CORS preflight', async () => {
    const cases = [
      ['/v1/specifications?model=R640&category=server', 400, /manufacturer is missing/],
      ['/v1/specifications?manufacturer=Dell&category=server', 400, /model is missing/],
      ['/v1/specifications?manufacturer=Dell&model=R640', 400, /category is missing/],
      ['/v1/specifications?manufacturer=Dell&model=R640&category=rack', 400, /not one of/],
      ['/v1/other', 404, /Not found/],
      ['/', 404, /Not found/],
    ];
    for (const [target, status, text] of cases) {
      const answer = await request(server.base, target);
      assert.equal(answer.status, status, target);
      assert.match(answer.text, text, target);
      assert.equal(answer.headers['access-control-allow-origin'], '*', target);
    }
    const megabyte = 'x'.repeat(1024 * 1024);
    const longAddress = await request(server.base, `/v1/specifications?manufacturer=Dell&category=server&model=${megabyte}`);
    assert.equal(longAddress.status, 414);
    const largeBody = await request(server.base, '/v1/specifications?manufacturer=Dell&model=R640&category=server',
      { method: 'POST', headers: { 'content-type': 'text/plain', 'content-length': megabyte.length }, body: megabyte })
      .catch((error) => ({ status: `closed (${error.code})` }));
    assert.ok(largeBody.status === 413 || String(largeBody.status).startsWith('closed'), String(largeBody.status));
    const preflight = await request(server.base, '/v1/specifications', {
      method: 'OPTIONS', headers: { origin: 'http://127.0.0.1:1', 'access-control-request-method': 'GET' },
    });
    assert.equal(preflight.status, 204);
    assert.match(preflight.headers['access-control-allow-methods'], /GET/);
    // Still serving after all of that.
    assert.equal((await request(server.base, '/v1/specifications?manufacturer=Dell&model=R640&category=server')).status, 200);
  });

  test('the command line: --help lists the options; bad options and datasets are refused plainly', () => {
    const help = run('--help');
    assert.equal(help.status, 0);
    for (const option of ['--listen', '--cert', '--key', '--dataset']) assert.match(help.out, new RegExp(option));
    assert.equal(run('--listen', '127.0.0.1:8443').status, 2);
    assert.match(run('--listen', 'nowhere', '--cert', certFile, '--key', keyFile).out, /HOST:PORT/);
    const broken = path.join(scratch, 'broken.json');
    writeFileSync(broken, '{"format": "velmora-catalogue", "entries": [{"model": "X"}]}');
    const refused = run('--listen', '127.0.0.1:1', '--cert', certFile, '--key', keyFile, '--dataset', broken);
    assert.equal(refused.status, 1);
    assert.match(refused.out, /entry 1 has no text "manufacturer"/);
    assert.match(run('--listen', '127.0.0.1:1', '--cert', path.join(scratch, 'none.pem'), '--key', keyFile).out, /cannot read/);
  });
});

// The shorthand users type, through the pages' own candidate, fallback and merge code,
// answered by the server from the real dataset.
describe('shorthand look-ups through the pages\' look-up code', () => {
  before(() => {
    globalThis.fetch = async (url, options) => {
      const target = new URL(url);
      assert.equal(target.origin, CATALOGUE_BASE_URL);
      assert.equal(options.headers.Accept, 'application/json');
      const answer = await request(server.base, `${target.pathname}${target.search}`, { headers: { accept: 'application/json' } });
      return { status: answer.status, json: async () => JSON.parse(answer.text) };
    };
  });

  const CASES = [
    [['hp', 'dl380 gen10', 'server'], ['HPE ProLiant DL380 Gen10', 'HPE ProLiant DL380 Gen10 Plus']],
    [['HPE', 'DL380G10', 'server'], ['HPE ProLiant DL380 Gen10', 'HPE ProLiant DL380 Gen10 Plus']],
    [['hewlett-packard enterprise', 'dl380 generation-10', 'server'], ['HPE ProLiant DL380 Gen10', 'HPE ProLiant DL380 Gen10 Plus']],
    [['dell', 'r640', 'server'], ['Dell PowerEdge R640']],
    [['Dell EMC', 'PowerEdge R640', 'server'], ['Dell PowerEdge R640']],
    [['cisco', 'c9300-48p', 'networkSwitch'], ['Cisco Catalyst 9300-48P', 'Cisco Catalyst 9300-48P-E']],
    [['cisco', 'cat 9300-48p', 'networkSwitch'], ['Cisco Catalyst 9300-48P', 'Cisco Catalyst 9300-48P-E']],
    [['apc', 'ap7921', 'pdu'], ['APC AP7921', 'APC AP7921B']],
    [['fortinet', 'fortigate 600e', 'networkAppliance'], ['Fortinet FortiGate 600E']],
    [['palo alto', 'pa-220', 'networkAppliance'], ['Palo Alto Networks PA-220']],
    // Found through the fallbacks in the category it belongs to.
    [['dell', 'r640', 'storage'], ['Dell PowerEdge R640']],
  ];
  test('each shorthand finds the types it names, closest first', async (t) => {
    for (const [[manufacturer, model, category], expected] of CASES) {
      await t.test(`${manufacturer} / ${model} in ${category}`, async () => {
        const matches = await fetchCatalogueMatches({ manufacturer, model, category });
        assert.deepEqual(matches.slice(0, expected.length).map((match) => `${match.manufacturer} ${match.model}`), expected);
      });
    }
  });

  test('juniper qfx5120 finds its several variants, and nothing else', async () => {
    const matches = await fetchCatalogueMatches({ manufacturer: 'juniper', model: 'qfx5120', category: 'networkSwitch' });
    assert.ok(matches.length >= 8, `${matches.length} variants`);
    for (const match of matches) assert.match(match.model, /^QFX5120-/);
  });

  test('a model the data lacks finds nothing in any category', async () => {
    assert.deepEqual(await fetchCatalogueMatches({ manufacturer: 'hp', model: 'dl999 gen99', category: 'server' }), []);
  });
});

describe('from the pages in Chromium', () => {
  let pages;
  let browser;
  before(async () => {
    pages = await startServer();
    // The build's catalogue address leads to the test server; its certificate is the test's own.
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        `--host-resolver-rules=MAP ${catalogueHost}:443 127.0.0.1:${server.port}`],
    });
  });
  after(async () => {
    await browser?.close();
    await pages?.close();
  });

  test('the catalogue view shows the server\'s answer over HTTPS', async () => {
    const context = await browser.newContext({ ignoreHTTPSErrors: true });
    const page = await context.newPage();
    await page.goto(pages.url);
    await page.waitForFunction(() => document.documentElement.dataset.startup === 'ready');
    await page.click('.nav-item[data-view="catalogue"]');
    await page.fill('#catalogueForm [name="manufacturer"]', 'hp');
    await page.fill('#catalogueForm [name="model"]', 'dl380 gen10');
    await page.click('#catalogueForm button[type="submit"]');
    await page.waitForFunction(() => /matching specification/.test(document.getElementById('catalogueStatus').textContent), null, { timeout: 15000 });
    assert.equal(await page.textContent('#catalogueStatus'), '2 matching specifications. Review values before applying them.');
    assert.equal(await page.textContent('#catalogueResults .catalogue-card h3'), 'HPE ProLiant DL380 Gen10');
    await context.close();
  });
});
