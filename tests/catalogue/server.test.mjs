// The team catalogue server, started from the build on a loopback port with a
// certificate made here: the wire format, its refusals, hostile clients (every loop bounded
// in count and time, loopback only), TLS versions and suites, the shorthand table through
// the pages' own look-up code, and one look-up from the pages in Chromium over HTTPS.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CATALOGUE_BASE_URL } from '../../src/frontend/domain/build-settings.js';
import { catalogueURL } from '../../src/frontend/domain/catalogue.js';
import { fetchCatalogueMatches } from '../../src/frontend/app/catalogue-fetch.js';
import { startServer } from '../e2e/harness.mjs';
import { LOOKUP, closedWithin, exchange, get, headerFlood, residentKiB, slowClients } from './raw-client.mjs';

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
      return { base, port, pid: child.pid, child, log: () => log };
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
  cert = readFileSync(certFile);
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
    for (const option of ['--listen', '--cert', '--key', '--dataset', '--version']) assert.match(help.out, new RegExp(option));
    assert.match(run('--version').out, /^velmora-catalogue \d+\.\d+\.\d+\n$/);
    assert.equal(run('--listen', '127.0.0.1:8443').status, 2);
    assert.match(run('--listen', 'nowhere', '--cert', certFile, '--key', keyFile).out, /HOST:PORT/);
    const broken = path.join(scratch, 'broken.json');
    writeFileSync(broken, '{"format": "velmora-catalogue", "entries": [{"model": "X"}]}');
    const refused = run('--listen', '127.0.0.1:1', '--cert', certFile, '--key', keyFile, '--dataset', broken);
    assert.equal(refused.status, 1);
    assert.match(refused.out, /entry 1 has no text "manufacturer"/);
    assert.match(run('--listen', '127.0.0.1:1', '--cert', path.join(scratch, 'none.pem'), '--key', keyFile).out, /cannot read/);
    // A file that is no certificate, and a key of another certificate: refused before listening.
    const junk = path.join(scratch, 'junk.pem');
    const otherKey = path.join(scratch, 'other-key.pem');
    writeFileSync(junk, 'not a certificate\n');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=other',
      '-keyout', otherKey, '-out', path.join(scratch, 'other-cert.pem')], { stdio: 'ignore' });
    for (const [certificate, key] of [[junk, keyFile], [certFile, junk], [certFile, otherKey]]) {
      const result = run('--listen', '127.0.0.1:1', '--cert', certificate, '--key', key);
      assert.equal(result.status, 1, `${certificate} ${key}`);
      assert.match(result.out, /the certificate or key cannot be used/, `${certificate} ${key}`);
    }
  });
});

describe('hostile clients', () => {
  test('slow clients, dripping a header or never finishing the handshake, hold no one up and are closed', async (t) => {
    const slow = await slowClients(server.port, cert, { dripping: 48, silent: 16 });
    try {
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const answer = await request(server.base, LOOKUP);
      assert.equal(answer.status, 200);
      assert.equal(slow.all.filter((socket) => socket.destroyed).length, 0, 'the slow clients were still connected');
      // The whole request (or handshake) was due within the deadline: each is closed, unanswered.
      const closed = await Promise.all(slow.all.map((socket) => closedWithin(socket, 14000)));
      assert.ok(closed.every(Boolean), `${closed.filter((c) => !c).length} slow clients still open`);
      t.diagnostic(`closed after ${slow.sent} header bytes each`);
    } finally {
      slow.stop();
    }
  });

  test('a flood of header lines is refused with 431 and the memory comes back', async (t) => {
    const idle = residentKiB(server.pid);
    let peak = idle;
    const sampler = setInterval(() => { peak = Math.max(peak, residentKiB(server.pid)); }, 20);
    // Eight clients at once, each offering a million header lines.
    try {
      const answers = await Promise.all(Array.from({ length: 8 }, () => headerFlood(server.port, cert)));
      for (const [answer] of answers) {
        assert.equal(answer?.status, 431);
        assert.match(answer.body, /header is over 16 KiB/);
      }
    } finally {
      clearInterval(sampler);
    }
    const after = residentKiB(server.pid);
    t.diagnostic(`resident: idle ${idle} KiB, peak ${peak} KiB, after ${after} KiB`);
    assert.ok(peak - idle < 50 * 1024, `peak ${peak - idle} KiB over idle`);
    assert.ok(after - idle < 8 * 1024, `${after - idle} KiB kept after the flood`);
    assert.equal((await request(server.base, LOOKUP)).status, 200);
  });

  test('requests over a limit are refused with their status, and the connection closed', async () => {
    const CASES = [
      ['a request line over 8 KiB', get(`/v1/specifications?model=${'x'.repeat(9000)}`), 414, /request line is over 8 KiB/],
      ['a request line without end', `GET /${'x'.repeat(40000)}`, 414, /request line/],
      ['over 100 header fields', get(LOOKUP, 'A: b\r\n'.repeat(101)), 431, /over 100 header fields/],
      ['a header over 16 KiB', get(LOOKUP, `Cookie: ${'c'.repeat(17000)}\r\n`), 431, /header is over 16 KiB/],
      ['a body over 16 KiB', get(LOOKUP, 'Content-Length: 20000\r\n'), 413, /body is over 16 KiB/],
      ['a chunked body over 16 KiB', get(LOOKUP, 'Transfer-Encoding: chunked\r\n', `5000\r\n${'b'.repeat(0x5000)}\r\n0\r\n\r\n`), 413, /body/],
      ['not HTTP', 'HELLO\r\n\r\n', 400, /not valid HTTP/],
      ['a response instead of a request', 'HTTP/1.1 200 OK\r\n\r\n', 400, /not valid HTTP/],
    ];
    for (const [name, bytes, status, text] of CASES) {
      const { closed, answers } = await exchange(server.port, cert, bytes);
      assert.equal(answers.length, 1, name);
      assert.equal(answers[0].status, status, name);
      assert.match(answers[0].body, text, name);
      assert.equal(answers[0].headers.connection, 'close', name);
      assert.ok(closed, `${name}: closed`);
    }
    // At the limits themselves, answered.
    // Host, Connection and 98 more make 100 fields.
    const atLimits = get(LOOKUP, `Connection: close\r\n${'A: b\r\n'.repeat(97)}X-Pad: ${'p'.repeat(15 * 1024)}\r\n`);
    assert.ok(atLimits.length < 16 * 1024, String(atLimits.length));
    const { answers } = await exchange(server.port, cert, atLimits);
    assert.equal(answers[0]?.status, 200);
  });

  test('pipelined requests are answered in order; a body is read, never taken as the next request', async () => {
    const smuggled = get('/v1/other');
    const CASES = [
      ['three pipelined', [get(LOOKUP), get('/v1/other'), get('/v1/specifications?manufacturer=HPE&model=ProLiant+DL380+Gen10&category=server')],
        [[200, /PowerEdge R640/], [404, /Not found/], [200, /DL380 Gen10/]]],
      ['HEAD and OPTIONS between', [get(LOOKUP).replace('GET', 'HEAD'), get(LOOKUP).replace('GET', 'OPTIONS'), get(LOOKUP)],
        [[200, /^$/], [204, /^$/], [200, /PowerEdge R640/]]],
      ['a GET with a body that looks like a request', [get(LOOKUP, `Content-Length: ${smuggled.length}\r\n`, smuggled), get('/')],
        [[200, /PowerEdge R640/], [404, /Not found/]]],
      ['a GET with a chunked body', [get(LOOKUP, 'Transfer-Encoding: chunked\r\n', `${smuggled.length.toString(16)}\r\n${smuggled}\r\n0\r\n\r\n`), get('/')],
        [[200, /PowerEdge R640/], [404, /Not found/]]],
      ['a 400 answer keeps the connection', [get('/v1/specifications?model=R640'), get(LOOKUP)],
        [[400, /manufacturer is missing/], [200, /PowerEdge R640/]]],
    ];
    for (const [name, requests, expected] of CASES) {
      // All in one write; the last asks to close, so the server ends the exchange.
      requests[requests.length - 1] = requests.at(-1).replace('Host: localhost\r\n', 'Host: localhost\r\nConnection: close\r\n');
      const heads = requests.map((text) => text.startsWith('HEAD'));
      const { answers } = await exchange(server.port, cert, requests.join(''), heads);
      assert.deepEqual(answers.map((answer) => answer.status), expected.map(([status]) => status), name);
      expected.forEach(([, body], i) => assert.match(answers[i].body, body, `${name}: answer ${i + 1}`));
    }
  });

  test('other methods get 405 with the methods allowed; HEAD gets the headers alone', async () => {
    for (const method of ['POST', 'PUT', 'DELETE', 'PATCH', 'TRACE', 'PROPFIND']) {
      const answer = await request(server.base, LOOKUP, { method, headers: { 'content-length': 2 }, body: '{}' });
      assert.equal(answer.status, 405, method);
      assert.equal(answer.headers.allow, 'GET, HEAD, OPTIONS', method);
      assert.equal(answer.headers['access-control-allow-origin'], '*', method);
      assert.match(answer.text, /"error"/, method);
    }
    const head = await request(server.base, LOOKUP, { method: 'HEAD' });
    assert.equal(head.status, 200);
    assert.equal(head.text, '');
    assert.ok(Number(head.headers['content-length']) > 100, head.headers['content-length']);
  });

  test('start-up fails plainly when the address is in use; the listen queue is at least 1,024 deep', async () => {
    const second = run('--listen', `127.0.0.1:${server.port}`, '--cert', certFile, '--key', keyFile);
    assert.equal(second.status, 1);
    assert.match(second.out, /cannot listen on 127\.0\.0\.1:\d+: Address already in use/);
    const other = net.createServer();
    await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
    try {
      const taken = run('--listen', `127.0.0.1:${other.address().port}`, '--cert', certFile, '--key', keyFile);
      assert.equal(taken.status, 1);
      assert.match(taken.out, /Address already in use/);
    } finally {
      other.close();
    }
    // Every connection still reaches the first server.
    for (let i = 0; i < 5; i += 1) assert.equal((await request(server.base, LOOKUP, { headers: { connection: 'close' } })).status, 200);
    // ss: a listening socket's Send-Q is its queue's length.
    const [, , queue] = execFileSync('ss', ['-ltnH', `sport = :${server.port}`]).toString().trim().split(/\s+/);
    assert.ok(Number(queue) >= 1024, `listen queue ${queue}`);
  });

  test('TLS 1.2 and 1.3 with forward-secret AEAD suites only', () => {
    const handshake = (...args) => spawnSync('openssl', ['s_client', '-connect', `127.0.0.1:${server.port}`,
      '-servername', 'localhost', ...args], { input: '', encoding: 'utf8', timeout: 10000 });
    const CASES = [
      [['-tls1_3'], /New, TLSv1\.3, Cipher is TLS_AES_256_GCM_SHA384/],
      [['-tls1_3', '-ciphersuites', 'TLS_CHACHA20_POLY1305_SHA256'], /Cipher is TLS_CHACHA20_POLY1305_SHA256/],
      [['-tls1_2', '-cipher', 'ECDHE-RSA-AES128-GCM-SHA256'], /New, TLSv1\.2, Cipher is ECDHE-RSA-AES128-GCM-SHA256/],
      [['-tls1_2', '-cipher', 'ECDHE-RSA-AES256-GCM-SHA384'], /Cipher is ECDHE-RSA-AES256-GCM-SHA384/],
      [['-tls1_2', '-cipher', 'ECDHE-RSA-CHACHA20-POLY1305'], /Cipher is ECDHE-RSA-CHACHA20-POLY1305/],
      // Refused by the server (its alert), not by the client: the client is told to allow them.
      [['-tls1_1', '-cipher', 'DEFAULT@SECLEVEL=0'], /alert protocol version/],
      [['-tls1', '-cipher', 'DEFAULT@SECLEVEL=0'], /alert protocol version/],
      [['-tls1_2', '-cipher', 'AES128-SHA:AES256-SHA'], /alert handshake failure/], // static RSA, CBC
      [['-tls1_2', '-cipher', 'AES128-GCM-SHA256:AES256-GCM-SHA384'], /alert handshake failure/], // static RSA
      [['-tls1_2', '-cipher', 'ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA384'], /alert handshake failure/], // CBC
      [['-tls1_2', '-cipher', 'DHE-RSA-AES128-GCM-SHA256'], /alert handshake failure/],
    ];
    for (const [args, expected] of CASES) {
      const result = handshake(...args);
      assert.match(result.stdout + result.stderr, expected, args.join(' '));
    }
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
