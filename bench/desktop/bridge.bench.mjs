// Prints what the command bridge adds to a load and a save of the Workspace in the
// real window (under a private Xvfb), at the sample, 500-rack and 2,500-rack sizes:
//   node bench/desktop/bridge.bench.mjs [build-dir] [--runs N]
// Per size, in the page: load_workspace through window.velmoraHost.invoke (answer
// parsed), and the same request's hand-over alone (the reply string, unparsed);
// JSON.stringify of the save's arguments; save_workspace through invoke. Beside
// them the same commands run by velmora-command (host only, no bridge), so the
// difference is the bridge's share; and the longest frame gap while a save runs.
// Figures are min / median of the runs.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { WindowDriver } from "../../tests/desktop/window-driver.mjs";
import { generateWorkspace } from "../../tools/generate-workspace.mjs";
import { sampleState } from "../../src/frontend/domain/records.js";

const root = resolve(import.meta.dirname, "../..");
const args = process.argv.slice(2);
const runsFlag = args.indexOf("--runs");
const RUNS = runsFlag >= 0 ? Number(args.splice(runsFlag, 2)[1]) : 3;
const buildDir = resolve(args[0] ?? join(root, "build"));
const binary = join(buildDir, "velmora-business");
const commandTool = join(buildDir, "velmora-command");

const SIZES = [
  { name: "sample", make: () => sampleState(new Date().toISOString()) },
  { name: "500 racks / 20,000 devices", make: () => generateWorkspace({ racks: 500, devices: 40 }) },
  { name: "2,500 racks / 100,000 devices", make: () => generateWorkspace({ racks: 2500, devices: 40 }) },
];

const summary = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `min ${sorted[0].toFixed(0).padStart(5)} ms   median ${sorted[Math.floor(sorted.length / 2)].toFixed(0).padStart(5)} ms`;
};

const SAVES_FOR_MEMORY = 20;

function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
}

// PSS in MB of the window's process (the host) and its children (the web and
// network processes), each by its name.
function windowPss() {
  const pids = readdirSync("/proc").filter((name) => /^\d+$/.test(name)).map(Number);
  const exeOf = (pid) => { try { return readlinkSync(`/proc/${pid}/exe`); } catch { return ""; } };
  const app = pids.find((pid) => exeOf(pid) === binary);
  const family = pids.filter((pid) => { try { return pid === app || parentOf(pid) === app; } catch { return false; } });
  const byName = {};
  for (const pid of family) {
    try {
      const name = pid === app ? "host" : readFileSync(`/proc/${pid}/comm`, "utf8").includes("WebProc") ? "web" : "network";
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      byName[name] = (byName[name] ?? 0) + Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) / 1024;
    } catch {
      // the process ended meanwhile
    }
  }
  const total = Object.values(byName).reduce((sum, mb) => sum + mb, 0);
  return `${total.toFixed(0)} (host ${byName.host?.toFixed(0)}, web ${byName.web?.toFixed(0)}, network ${byName.network?.toFixed(0)})`;
}

// Milliseconds of one velmora-command run (process start included, a few ms).
function hostOnly(env, command, input) {
  const started = process.hrtime.bigint();
  const result = spawnSync(commandTool, [command, input ? "-" : "{}"], { env, input, maxBuffer: 1 << 30 });
  if (result.status !== 0) throw new Error(`${command} failed: ${result.stderr}`);
  return Number(process.hrtime.bigint() - started) / 1e6;
}

// Run in the page one after the other (each well within the driver's script
// time-out); each answers its figure in milliseconds.
const PAGE_STEPS = {
  load: `const t0 = performance.now();
    window.benchState = await window.velmoraHost.invoke("load_workspace");
    return performance.now() - t0;`,
  // The hand-over alone: the reply as it reaches the page, not yet parsed.
  handOver: `const t0 = performance.now();
    const raw = await window.webkit.messageHandlers.velmoraBridge.postMessage(["load_workspace", "{}"]);
    const elapsed = performance.now() - t0;
    return typeof raw === "string" ? elapsed : -1;`,
  // The same answer as a request to the application's scheme, read as text, unparsed.
  handOverRequest: `const t0 = performance.now();
    const response = await fetch("/host/load_workspace", {
      method: "POST", body: "{}", headers: { "Content-Type": "application/json", "Velmora-Command": "1" },
    });
    const raw = await response.text();
    const elapsed = performance.now() - t0;
    return response.ok && raw.length > 0 ? elapsed : -1;`,
  stringify: `const t0 = performance.now();
    JSON.stringify({ state: window.benchState });
    return performance.now() - t0;`,
  save: `const t0 = performance.now();
    await window.velmoraHost.invoke("save_workspace", { state: window.benchState });
    return performance.now() - t0;`,
  // The longest gap between two frames while a save runs (its stringify included).
  saveFrameGap: `let last = performance.now(), longest = 0, saving = true;
    const tick = (now) => { longest = Math.max(longest, now - last); last = now; if (saving) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    await new Promise((resolve) => setTimeout(resolve, 100));
    await window.velmoraHost.invoke("save_workspace", { state: window.benchState });
    saving = false;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return longest;`,
};

for (const size of SIZES) {
  const workspace = size.make();
  const argsText = JSON.stringify({ state: workspace });
  const dataHome = mkdtempSync(join(tmpdir(), "velmora-bridge-bench-"));
  const home = mkdtempSync(join(tmpdir(), "velmora-bridge-home-"));
  const env = { ...process.env, XDG_DATA_HOME: dataHome, HOME: home, GSETTINGS_BACKEND: "memory", NO_AT_BRIDGE: "1" };
  let window;
  try {
    execFileSync(commandTool, ["save_workspace", "-"], { env, input: argsText, maxBuffer: 1 << 30 });
    const host = { load: [], save: [] };
    for (let run = 0; run < RUNS; run++) {
      host.load.push(hostOnly(env, "load_workspace"));
      host.save.push(hostOnly(env, "save_workspace", argsText));
    }
    window = await WindowDriver.start({ binary, env });
    await window.waitFor(
      "return document.documentElement.dataset.startup !== 'loading' && document.documentElement.dataset.startup;", 120000);
    const page = { load: [], handOver: [], handOverRequest: [], stringify: [], save: [], saveFrameGap: [] };
    for (let run = 0; run < RUNS; run++) {
      for (const [step, source] of Object.entries(PAGE_STEPS)) {
        const reply = await window.executeAsync(source);
        if (!reply.ok || reply.value < 0) throw new Error(`${step}: ${reply.error ?? "not a string"}`);
        page[step].push(reply.value);
      }
    }
    console.log(`${size.name}: ${(argsText.length / 1e6).toFixed(1)} MB of arguments, ${RUNS} runs`);
    console.log(`  load_workspace, host only (velmora-command)    ${summary(host.load)}`);
    console.log(`  load_workspace through the bridge, parsed      ${summary(page.load)}`);
    console.log(`  raw answer by the message channel, as text    ${summary(page.handOver)}`);
    console.log(`  raw answer by a scheme request, as text       ${summary(page.handOverRequest)}`);
    console.log(`  JSON.stringify of the save's arguments         ${summary(page.stringify)}`);
    console.log(`  save_workspace, host only (velmora-command)    ${summary(host.save)}`);
    console.log(`  save_workspace through the bridge              ${summary(page.save)}`);
    console.log(`  longest frame gap in the page while saving     ${summary(page.saveFrameGap)}`);
    if (size === SIZES.at(-1)) {
      const pss = [windowPss()];
      for (let save = 1; save <= SAVES_FOR_MEMORY; save++) {
        const reply = await window.executeAsync(PAGE_STEPS.save);
        if (!reply.ok) throw new Error(reply.error);
        if (save % 5 === 0) pss.push(windowPss());
      }
      console.log(`  PSS of the three processes in MB, before ${SAVES_FOR_MEMORY} saves: ${pss[0]}`);
      pss.slice(1).forEach((figure, index) => console.log(`    after ${(index + 1) * 5} saves: ${figure}`));
    }
  } finally {
    await window?.stop();
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
}
