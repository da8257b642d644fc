// Shared end-to-end harness: a loopback static server for src/frontend, one headless
// Chromium per test file, a fresh browser context per test, and helpers to open the app.
import http from 'node:http';
import { readFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
// E2E_FRONTEND_ROOT serves another copy of the pages instead, such as a packed build.
export const frontendRoot = path.resolve(process.env.E2E_FRONTEND_ROOT || path.join(repoRoot, 'src', 'frontend'));
export const artifactsDir = path.join(repoRoot, 'test-artifacts');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json; charset=utf-8',
  '.ico': 'image/x-icon',
};

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    request.on('error', reject);
  });
}

async function serveFile(root, request, response) {
  const urlPath = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
  const relative = urlPath === '/' ? 'index.html' : urlPath.replace(/^\/+/, '');
  const filePath = path.resolve(root, relative);
  if (!filePath.startsWith(root + path.sep)) {
    response.writeHead(403).end();
    return;
  }
  try {
    const body = await readFile(filePath);
    const type = CONTENT_TYPES[path.extname(filePath)] ?? 'application/octet-stream';
    response.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' }).end(body);
  } catch {
    response.writeHead(404, { 'content-type': 'text/plain' }).end('Not found');
  }
}

/**
 * Starts a static server on 127.0.0.1 at a random port.
 * `onInvoke(command, args)`, when given, answers POST /invoke with {command, args}:
 * it resolves to {ok: true, result} or {ok: false, error}; the response is that JSON.
 */
export async function startServer({ root = frontendRoot, onInvoke = null } = {}) {
  const server = http.createServer(async (request, response) => {
    if (request.method === 'POST' && request.url === '/invoke' && onInvoke) {
      let reply;
      try {
        const { command, args } = JSON.parse(await readBody(request));
        reply = await onInvoke(command, args ?? {});
      } catch (error) {
        reply = { ok: false, error: String(error?.message ?? error) };
      }
      response.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(reply));
      return;
    }
    await serveFile(root, request, response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

/**
 * Registers before/after hooks for one test file: one server and one browser shared by
 * its tests. Returns an object whose `server` and `browser` are set once `before` ran.
 */
export function useBrowserSuite(serverOptions = {}) {
  const suite = { server: null, browser: null };
  before(async () => {
    suite.server = await startServer(serverOptions);
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  return suite;
}

/**
 * A fresh context (empty storage) and page. `pageErrors` collects uncaught errors and
 * console errors so a test can assert that none happened. `initScripts` run before the
 * page's own scripts (functions or {content} objects as accepted by addInitScript).
 * `onDialog(dialog)`, when given, answers every browser dialog instead of the default,
 * which dismisses it and counts it as an error. `confirm` ({ answer, asked }), when given,
 * answers the application's own confirmation dialog (see answerConfirmations).
 */
export async function newPage(browser, {
  viewport = { width: 1440, height: 920 }, initScripts = [], onDialog = null, confirm = null,
} = {}) {
  const context = await browser.newContext({ viewport });
  for (const script of initScripts) await context.addInitScript(script);
  if (confirm) await answerConfirmations(context, confirm);
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') pageErrors.push(message.text());
  });
  page.on('dialog', (dialog) => {
    if (onDialog) {
      onDialog(dialog);
      return;
    }
    pageErrors.push(`unexpected ${dialog.type()} dialog: ${dialog.message()}`);
    dialog.dismiss().catch(() => {});
  });
  return { context, page, pageErrors };
}

/**
 * Answers the application's confirmation dialog as a user would: each time it opens, its
 * message goes into `confirm.asked`, the focus must be on its Cancel button, and the button
 * that `confirm.answer` names (true: the confirming one) is pressed.
 */
export async function answerConfirmations(context, confirm) {
  await context.exposeBinding('answerConfirmation', (_source, message, focusOnCancel) => {
    confirm.asked.push(focusOnCancel ? message : `${message} (focus was not on Cancel)`);
    return confirm.answer;
  });
  await context.addInitScript(() => {
    document.addEventListener('toggle', async (event) => {
      if (event.target.id !== 'confirm-dialog' || event.newState !== 'open') return;
      await new Promise(requestAnimationFrame);
      const message = document.getElementById('confirmDialogMessage').textContent;
      const focusOnCancel = document.activeElement?.id === 'confirmCancelButton';
      const yes = await window.answerConfirmation(message, focusOnCancel);
      document.getElementById(yes ? 'confirmAcceptButton' : 'confirmCancelButton').click();
    }, true);
  });
}

/** Waits until `confirm` has been asked `count` times in all and its dialog has closed. */
export async function waitForConfirmation(page, confirm, count) {
  for (let waited = 0; confirm.asked.length < count; waited += 20) {
    if (waited > 10000) throw new Error(`asked ${confirm.asked.length} times, not ${count}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  await page.waitForFunction(() => !document.getElementById('confirm-dialog').open);
}

/** Waits until start-up has finished; resolves to "ready" or "failed". */
export async function waitForStartup(page) {
  await page.waitForFunction(() => ['ready', 'failed'].includes(document.documentElement.dataset.startup));
  return page.evaluate(() => document.documentElement.dataset.startup);
}

/**
 * Opens the app in browser mode in a fresh context (so storage starts empty) and waits
 * for start-up to finish. Close `context` at the end of the test.
 */
export async function openApp(suite, options = {}) {
  const opened = await newPage(suite.browser, options);
  await opened.page.goto(suite.server.url);
  opened.startup = await waitForStartup(opened.page);
  return opened;
}

export async function saveScreenshot(page, name) {
  await mkdir(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, name);
  await page.screenshot({ path: file, fullPage: false });
  return file;
}
