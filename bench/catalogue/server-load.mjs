// Prints the team catalogue server beside nginx (Debian's; scripts/setup.sh installs both it
// and wrk) serving the same JSON answer as a static file over TLS with the same certificate,
// in the same run, on loopback:
//   node bench/catalogue/server-load.mjs [build-dir] [seconds]
// - wrk --latency at 1, 8 and 32 connections, the two servers taking turns (three rounds
//   each, the median printed, every round's p99 beside it): requests per second, p99, and
//   CPU time per request from /proc (all of nginx's processes); the machine's load before
//   and after;
// - the same at 32 connections cycling through the pages' candidate queries of a few
//   everyday look-ups, found and not found (velmora-catalogue alone: nginx has one file);
// - a normal request while 256 slow clients are connected;
// - the server's resident memory over idle under each hostile client of its tests.
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import https from "node:https";
import net from "node:net";
import { cpus, loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { catalogueQueryCandidates, catalogueFallbackQueries, catalogueURL } from "../../src/frontend/domain/catalogue.js";
import { LOOKUP, exchange, get, headerFlood, residentKiB, slowClients } from "../../tests/catalogue/raw-client.mjs";

const root = resolve(import.meta.dirname ?? new URL(".", import.meta.url).pathname, "../..");
const buildDir = resolve(process.argv[2] ?? join(root, "build"));
const seconds = Number(process.argv[3] ?? 5);
const CONNECTIONS = [1, 8, 32];
const ROUNDS = 3;
const TARGET = "/v1/specifications?manufacturer=HPE&model=ProLiant+DL380+Gen10&category=server";
const LOOKUPS = [
  { manufacturer: "hp", model: "dl380 gen10", category: "server" },
  { manufacturer: "dell", model: "r640", category: "server" },
  { manufacturer: "cisco", model: "c9300-48p", category: "networkSwitch" },
  { manufacturer: "juniper", model: "qfx5120", category: "networkSwitch" },
  { manufacturer: "apc", model: "ap7921", category: "pdu" },
];
const MISSING = { manufacturer: "hp", model: "dl999 gen99", category: "server" };
const TICK = Number(execFileSync("getconf", ["CLK_TCK"]).toString());

function freePort() {
  return new Promise((done) => {
    const probe = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

const load = () => loadavg().map((value) => value.toFixed(2)).join(" ");
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** User + system CPU seconds of `pid` and its child processes (nginx's workers). */
function cpuSeconds(pid) {
  const children = readdirSync(`/proc/${pid}/task`).flatMap((task) =>
    readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number));
  let ticks = 0;
  for (const id of [pid, ...children]) {
    // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const fields = readFileSync(`/proc/${id}/stat`, "utf8").split(") ")[1].split(" ");
    ticks += Number(fields[11]) + Number(fields[12]);
  }
  return ticks / TICK;
}

function wrk(port, connections, script) {
  const args = ["-t", String(Math.min(2, connections)), "-c", String(connections), `-d${seconds}s`, "--latency"];
  if (script) args.push("-s", script);
  const out = execFileSync("wrk", [...args, `https://127.0.0.1:${port}${script ? "" : TARGET}`]).toString();
  const requests = Number(/(\d+) requests in/.exec(out)[1]);
  const p99 = /^\s+99%\s+(\S+)/m.exec(out)[1];
  const errors = [/Non-2xx or 3xx responses: (\d+)/.exec(out)?.[0], /Socket errors: (.*)/.exec(out)?.[0]].filter(Boolean).join("; ");
  return { requests, perSecond: Number(/Requests\/sec:\s+([\d.]+)/.exec(out)[1]), p99, p99ms: milliseconds(p99), errors };
}

function milliseconds(text) {
  const [, value, unit] = /([\d.]+)(us|ms|s)/.exec(text);
  return Number(value) * { us: 0.001, ms: 1, s: 1000 }[unit];
}

/** One wrk run with the server's CPU time over it. */
function measure(server, connections, script) {
  const before = cpuSeconds(server.pid);
  const run = wrk(server.port, connections, script);
  const cpu = cpuSeconds(server.pid) - before;
  return { ...run, cpuMicros: (cpu / run.requests) * 1e6 };
}

async function waitForPort(port, child, name) {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    if (child.exitCode !== null) throw new Error(`${name} exited`);
    const open = await new Promise((done) => {
      const socket = net.connect(port, "127.0.0.1", () => { socket.destroy(); done(true); });
      socket.on("error", () => done(false));
    });
    if (open) return;
    await sleep(50);
  }
  throw new Error(`${name} did not listen`);
}

function timedRequest(port, ca) {
  const started = process.hrtime.bigint();
  return new Promise((done, fail) => {
    https.get({ host: "127.0.0.1", port, path: LOOKUP, ca, servername: "localhost", agent: false }, (response) => {
      response.resume();
      response.on("end", () => done({ status: response.statusCode, ms: Number(process.hrtime.bigint() - started) / 1e6 }));
    }).on("error", fail);
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fmt = (value, digits = 0) => value.toLocaleString("en-GB", { maximumFractionDigits: digits, minimumFractionDigits: digits });

const scratch = mkdtempSync(join(tmpdir(), "velmora-catalogue-load-"));
// nginx's workers drop to an unprivileged user: they must reach the static file.
chmodSync(scratch, 0o755);
const certFile = join(scratch, "cert.pem");
const keyFile = join(scratch, "key.pem");
execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
  "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", keyFile, "-out", certFile], { stdio: "ignore" });
const ca = readFileSync(certFile);
const children = [];

async function startCatalogue() {
  const port = await freePort();
  const child = spawn(join(buildDir, "velmora-catalogue"), ["--listen", `127.0.0.1:${port}`, "--cert", certFile, "--key", keyFile],
    { stdio: ["ignore", "ignore", "inherit"] });
  children.push(child);
  await waitForPort(port, child, "velmora-catalogue");
  return { name: "velmora-catalogue", port, pid: child.pid };
}

async function startNginx(answer) {
  const port = await freePort();
  const site = join(scratch, "site");
  mkdirSync(join(site, "v1"), { recursive: true });
  writeFileSync(join(site, "v1/specifications"), answer);
  chmodSync(site, 0o755);
  chmodSync(join(site, "v1"), 0o755);
  for (const name of ["body", "proxy", "fastcgi", "uwsgi", "scgi"]) mkdirSync(join(scratch, name));
  // The same protocols and suites as velmora-catalogue, one worker per processor as it has one thread each.
  writeFileSync(join(scratch, "nginx.conf"), `worker_processes ${cpus().length};
daemon off;
master_process on;
pid ${scratch}/nginx.pid;
error_log ${scratch}/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path ${scratch}/body;
  proxy_temp_path ${scratch}/proxy;
  fastcgi_temp_path ${scratch}/fastcgi;
  uwsgi_temp_path ${scratch}/uwsgi;
  scgi_temp_path ${scratch}/scgi;
  keepalive_requests 100000000;
  server {
    listen 127.0.0.1:${port} ssl;
    ssl_certificate ${certFile};
    ssl_certificate_key ${keyFile};
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_ciphers ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305;
    root ${site};
    default_type application/json;
    add_header Access-Control-Allow-Origin "*";
  }
}
`);
  const child = spawn("/usr/sbin/nginx", ["-p", scratch, "-e", join(scratch, "error.log"), "-c", join(scratch, "nginx.conf")],
    { stdio: ["ignore", "ignore", "inherit"] });
  children.push(child);
  await waitForPort(port, child, "nginx");
  return { name: "nginx", port, pid: child.pid };
}

try {
  const catalogue = await startCatalogue();
  const { answers: [answer] } = await exchange(catalogue.port, ca, get(TARGET, "Connection: close\r\n"));
  if (answer?.status !== 200) throw new Error(`the look-up answered ${answer?.status}`);
  const nginx = await startNginx(answer.body);
  console.log(`machine: ${cpus().length} processors; load ${load()} (1, 5, 15 min); shared and busy: compare the two side by side`);
  console.log(`answer: ${answer.body.length} bytes of JSON (${TARGET}); wrk ${seconds} s a run, ${ROUNDS} rounds, servers taking turns`);

  for (const connections of CONNECTIONS) {
    const runs = { "velmora-catalogue": [], nginx: [] };
    const loadBefore = load();
    for (let round = 0; round < ROUNDS; round += 1) {
      for (const server of round % 2 ? [catalogue, nginx] : [nginx, catalogue]) runs[server.name].push(measure(server, connections));
    }
    const mid = (list, key) => median(list.map((run) => run[key]));
    const ours = runs["velmora-catalogue"];
    const theirs = runs.nginx;
    for (const [name, list] of Object.entries(runs)) {
      const errors = list.map((run) => run.errors).filter(Boolean).join("; ");
      console.log(`${String(connections).padStart(2)} connections, ${name.padEnd(17)}: ${fmt(mid(list, "perSecond"))} requests/s, `
        + `p99 ${list.map((run) => run.p99).join(" / ")} (median ${fmt(mid(list, "p99ms"), 1)}ms), CPU ${fmt(mid(list, "cpuMicros"), 1)} µs a request${errors ? `; ${errors}` : ""}`);
    }
    console.log(`${String(connections).padStart(2)} connections, ratio to nginx : requests/s ${fmt(mid(ours, "perSecond") / mid(theirs, "perSecond"), 2)} (goal ≥ 0.9), `
      + `p99 ${fmt(mid(ours, "p99ms") / mid(theirs, "p99ms"), 2)} (goal ≤ 1), CPU a request ${fmt(mid(ours, "cpuMicros") / mid(theirs, "cpuMicros"), 2)} (goal ≤ 1.2); `
      + `load ${loadBefore} → ${load()}`);
  }

  const targets = [...LOOKUPS.flatMap((query) => catalogueQueryCandidates(query)), ...catalogueFallbackQueries(MISSING)]
    .map((query) => catalogueURL(query, "").toString());
  const script = join(scratch, "targets.lua");
  writeFileSync(script, `local targets = {${targets.map((t) => JSON.stringify(t)).join(",")}}
local i = 0
request = function()
  i = i % #targets + 1
  return wrk.format("GET", targets[i], { Accept = "application/json" })
end
`);
  const mixed = measure(catalogue, 32, script);
  console.log(`32 connections, velmora-catalogue, ${targets.length} distinct look-ups: ${fmt(mixed.perSecond)} requests/s, p99 ${mixed.p99}, `
    + `CPU ${fmt(mixed.cpuMicros, 1)} µs a request${mixed.errors ? `; ${mixed.errors}` : ""}; load ${load()}`);

  // A normal request while 256 slow clients hold connections (each dripping its header).
  const slow = await slowClients(catalogue.port, ca, { dripping: 256, silent: 0, seconds: 8 });
  try {
    await sleep(1000);
    const times = [];
    for (let i = 0; i < 5; i += 1) {
      const { status, ms } = await timedRequest(catalogue.port, ca);
      if (status !== 200) throw new Error(`answered ${status}`);
      times.push(ms);
    }
    const open = slow.all.filter((socket) => !socket.destroyed).length;
    console.log(`a normal request (new TLS connection) with ${open} slow clients connected: median ${fmt(median(times), 1)} ms, `
      + `slowest ${fmt(Math.max(...times), 1)} ms of 5 (goal ≤ 100 ms); load ${load()}`);
  } finally {
    slow.stop();
  }

  // Resident memory over idle under each hostile client, sampled every 20 ms.
  const fresh = await startCatalogue();
  const HOSTILE = [
    ["256 slow clients dripping a header", async () => {
      const drip = await slowClients(fresh.port, ca, { dripping: 256, silent: 0, seconds: 3 });
      await sleep(3000);
      drip.stop();
    }],
    ["1,024 connections that never start TLS", async () => {
      const quiet = await slowClients(fresh.port, ca, { dripping: 0, silent: 1024 });
      await sleep(1000);
      quiet.stop();
    }],
    ["8 clients offering a million header lines each", () => Promise.all(Array.from({ length: 8 }, () => headerFlood(fresh.port, ca)))],
    ["8 connections pipelining 1,000 requests each", () => Promise.all(Array.from({ length: 8 }, () =>
      exchange(fresh.port, ca, get(LOOKUP).repeat(999) + get(LOOKUP, "Connection: close\r\n"))))],
    ["64 GETs with a 16 KiB body", () => Promise.all(Array.from({ length: 64 }, () =>
      exchange(fresh.port, ca, get(LOOKUP, "Content-Length: 16384\r\nConnection: close\r\n", "b".repeat(16384)))))],
    ["64 POSTs of 1 MiB", () => Promise.all(Array.from({ length: 64 }, () =>
      exchange(fresh.port, ca, get(LOOKUP, "Content-Length: 1048576\r\n", "b".repeat(1 << 20)).replace("GET", "POST"))))],
  ];
  await sleep(500);
  const idle = residentKiB(fresh.pid);
  for (const [name, client] of HOSTILE) {
    let peak = residentKiB(fresh.pid);
    const sampler = setInterval(() => { peak = Math.max(peak, residentKiB(fresh.pid)); }, 20);
    try {
      await client();
    } finally {
      clearInterval(sampler);
    }
    await sleep(300);
    const after = residentKiB(fresh.pid);
    console.log(`memory, ${name}: peak ${fmt((peak - idle) / 1024, 1)} MB over idle (${fmt(idle / 1024, 1)} MB; goal ≤ 50), `
      + `${fmt((after - idle) / 1024, 1)} MB after; load ${load()}`);
  }
} finally {
  for (const child of children) {
    if (child.exitCode === null) {
      child.kill("SIGTERM");
      await once(child, "exit");
    }
  }
  rmSync(scratch, { recursive: true, force: true });
}
