// Stand-in for the desktop window's command bridge: the page's invoke operation posts
// each command to the test server, which runs the real build/velmora-command against a
// temporary data directory. Tests can replace single commands with their own answers.
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { beforeEach, afterEach } from 'node:test';
import { repoRoot, useBrowserSuite } from './harness.mjs';

export const velmoraCommandPath = path.join(repoRoot, 'build', 'velmora-command');

export function velmoraCommandBuilt() {
  return existsSync(velmoraCommandPath);
}

function runCommand(dataHome, command, args) {
  return new Promise((resolve) => {
    execFile(velmoraCommandPath, [command, JSON.stringify(args)],
      { env: { ...process.env, XDG_DATA_HOME: dataHome }, maxBuffer: 64 * 1024 * 1024 },
      (error, stdout, stderr) => {
        if (error) resolve({ ok: false, error: stderr.replace(/\r?\n$/, '') || error.message });
        else resolve({ ok: true, result: stdout.trim() === '' ? null : JSON.parse(stdout) });
      });
  });
}

/**
 * The host side of the stand-in. `handler` is passed to startServer as `onInvoke`.
 * `calls` records every command name in the order received; `overrides[name]`, when set,
 * is a function (args) => reply used instead of the real command.
 */
export async function createDesktopHost() {
  const dataHome = await mkdtemp(path.join(os.tmpdir(), 'velmora-e2e-'));
  const host = {
    dataHome,
    calls: [],
    overrides: {},
    handler: async (command, args) => {
      host.calls.push(command);
      const override = host.overrides[command];
      if (override) return override(args);
      return runCommand(dataHome, command, args);
    },
    run: (command, args = {}) => runCommand(dataHome, command, args),
    reset() {
      host.calls.length = 0;
      for (const name of Object.keys(host.overrides)) delete host.overrides[name];
    },
    dispose: () => rm(dataHome, { recursive: true, force: true }),
  };
  return host;
}

/**
 * Registers hooks giving each test of the file a fresh host; `holder.host` is the current
 * one (answer the suite's invokes with `(command, args) => holder.host.handler(command, args)`).
 */
export function useDesktopHost() {
  const holder = { host: null };
  beforeEach(async () => {
    holder.host = await createDesktopHost();
  });
  afterEach(async () => {
    await holder.host.dispose();
  });
  return holder;
}

/** Init script placing the invoke operation in the page before its own scripts run. */
export function invokeInitScript() {
  window.velmoraHost = {
    invoke: async (command, args = {}) => {
      const response = await fetch('/invoke', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ command, args }),
      });
      const reply = await response.json();
      if (reply.ok) return reply.result;
      throw reply.error;
    },
    // Arguments already written as JSON text, as the window's bridge takes them.
    invokeJSON: async (command, argsText) => {
      const response = await fetch('/invoke', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: `{"command":${JSON.stringify(command)},"args":${argsText}}`,
      });
      const reply = await response.json();
      if (reply.ok) return reply.result;
      throw reply.error;
    },
  };
}

/**
 * One browser suite for a test file whose tests may run in desktop mode: its server answers
 * the page's commands through a fresh stand-in host for each test (`standIn.host`).
 * `standIn.skip` says why desktop tests cannot run when velmora-command is not built.
 */
export function useDesktopStandIn() {
  const standIn = { suite: null, host: null, skip: velmoraCommandBuilt() ? false : `${velmoraCommandPath} is not built` };
  standIn.suite = useBrowserSuite({ onInvoke: (command, args) => standIn.host.handler(command, args) });
  beforeEach(async () => {
    standIn.host = await createDesktopHost();
  });
  afterEach(async () => {
    await standIn.host.dispose();
  });
  return standIn;
}

/**
 * The same, for a host that keeps its last save as the window does: saves then send only
 * the changed racks, with a description, to the host's change journal.
 */
export const invokeInitScriptKeepingSaves = {
  content: `(${invokeInitScript})(); window.velmoraHost.keepsLastSave = true;`,
};
