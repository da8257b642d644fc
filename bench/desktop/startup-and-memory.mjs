// Prints the desktop window's start-up time and memory, measured under a private Xvfb.
//   node bench/desktop/startup-and-memory.mjs [build-dir]
// Start-up: from spawning the process to the page's first script reaching the host
// (the start-up sequence's load_workspace opens the database, which the data
// directory shows at once). Memory: PSS and RSS of the UI, network and web processes
// once the overview has been drawn, from /proc/<pid>/smaps_rollup.
import { execFileSync, spawn } from "node:child_process";
import { watch, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { once } from "node:events";
import { startXvfb } from "../../tests/desktop/window-driver.mjs";
import { generateWorkspace } from "../../tools/generate-workspace.mjs";
import { childrenOf, memoryOf } from "./processes.mjs";

const root = resolve(import.meta.dirname ?? new URL(".", import.meta.url).pathname, "../..");
const buildDir = resolve(process.argv[2] ?? join(root, "build"));
const binary = join(buildDir, "velmora-business");
const commandTool = join(buildDir, "velmora-command");
const appId = /set\(VELMORA_APP_ID "([^"]+)"/.exec(readFileSync(join(root, "cmake/BuildSettings.cmake"), "utf8"))[1];
const RUNS = 7;
const RACKS = 50;
const DEVICES_PER_RACK = 40;
const SETTLE_MS = 3000;

// Resolves with the milliseconds from spawning to the first change in the data directory.
function launch(env, dataDir) {
  return new Promise((resolvePromise, reject) => {
    const watcher = watch(dataDir);
    const started = process.hrtime.bigint();
    const app = spawn(binary, [], { env, stdio: ["ignore", "ignore", "ignore"] });
    app.once("error", reject);
    watcher.once("change", () => {
      const elapsed = Number(process.hrtime.bigint() - started) / 1e6;
      watcher.close();
      resolvePromise({ app, elapsed });
    });
  });
}

async function stop(app) {
  if (app.exitCode === null && app.signalCode === null) {
    app.kill();
    await once(app, "exit");
  }
}

const xvfb = await startXvfb();
const dataHome = mkdtempSync(join(tmpdir(), "velmora-bench-"));
const dataDir = join(dataHome, appId);
const env = {
  ...process.env, DISPLAY: xvfb.display, GDK_BACKEND: "x11", XDG_DATA_HOME: dataHome,
  GSETTINGS_BACKEND: "memory", NO_AT_BRIDGE: "1",
};
delete env.WAYLAND_DISPLAY;
try {
  execFileSync(commandTool, ["save_workspace", "-"], { env, input: JSON.stringify({ state: generateWorkspace({ racks: RACKS, devices: DEVICES_PER_RACK }) }) });
  const times = [];
  for (let run = 0; run <= RUNS; run++) {
    const { app, elapsed } = await launch(env, dataDir);
    if (run > 0) times.push(elapsed); // the first run only warms the caches
    if (run < RUNS) {
      await stop(app);
      continue;
    }
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const processes = [app.pid, ...childrenOf(app.pid)].map(memoryOf);
    await stop(app);

    times.sort((a, b) => a - b);
    console.log(`start to first script reaching the host (${RUNS} warm runs): ` +
      `median ${times[Math.floor(times.length / 2)].toFixed(0)} ms, ` +
      `min ${times[0].toFixed(0)} ms, max ${times.at(-1).toFixed(0)} ms   (goal <= 500 ms)`);
    console.log(`memory with the overview drawn (${RACKS} racks, ${RACKS * DEVICES_PER_RACK} devices):`);
    for (const { name, pss, rss } of processes) {
      console.log(`  ${name.padEnd(20)} PSS ${pss.toFixed(1).padStart(7)} MB   RSS ${rss.toFixed(1).padStart(7)} MB`);
    }
    const total = (key) => processes.reduce((sum, p) => sum + p[key], 0).toFixed(1);
    console.log(`  ${"total".padEnd(20)} PSS ${total("pss").padStart(7)} MB   RSS ${total("rss").padStart(7)} MB   (goal: PSS <= 250 MB)`);
  }
} finally {
  rmSync(dataHome, { recursive: true, force: true });
  xvfb.process.kill();
}
