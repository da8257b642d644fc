// Start-up failures end the process with one line on standard error and status 101.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";

const binary = process.env.VELMORA_BINARY;

test("with no display to open, start-up stops with its message and status 101", () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = spawnSync(binary, [], { env, encoding: "utf8", timeout: 20000 });
  assert.equal(result.status, 101);
  assert.equal(result.stderr, "error while running Velmora Business\n");
  assert.equal(result.stdout, "");
});
