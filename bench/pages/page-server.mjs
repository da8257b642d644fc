// The pages served for the page benchmarks (browser mode), with the Workspace of the size
// being measured at /bench-workspace.json, and the steps that start a page on it.
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { frontendRoot } from '../../tests/e2e/harness.mjs';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png' };

// The pages, and the Workspace of the size being measured at /bench-workspace.json.
export function startServer(workspaceText) {
  const server = http.createServer(async (request, response) => {
    const urlPath = new URL(request.url, 'http://localhost').pathname;
    if (urlPath === '/bench-workspace.json') {
      response.writeHead(200, { 'content-type': 'application/json' }).end(workspaceText.value);
      return;
    }
    const file = path.resolve(frontendRoot, urlPath === '/' ? 'index.html' : urlPath.slice(1));
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

export async function waitReady(page) {
  await page.waitForFunction(() => document.documentElement.dataset.startup === 'ready'
    && performance.getEntriesByName('overview-drawn').length > 0, null, { timeout: 120000 });
}

// Stores the Workspace through the app's own save, so it is kept as the app keeps it.
export async function storeWorkspace(page) {
  await page.evaluate(async () => {
    const storage = await import('/app/storage.js');
    const workspace = await (await fetch('/bench-workspace.json')).json();
    storage.adoptRestoredState(workspace);
    await storage.saveState();
  });
}
