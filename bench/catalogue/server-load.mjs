// Prints the team catalogue server's throughput and latency under 32 concurrent
// connections on loopback, measured by wrk (Debian's wrk; scripts/setup.sh installs it).
//   node bench/catalogue/server-load.mjs [build-dir] [seconds]
// The requests cycle through the candidate queries of a few everyday look-ups, found
// and not found, as the pages send them. The server answers from the built-in dataset,
// which does not grow with a Workspace, so workspace sizes do not apply.
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { catalogueQueryCandidates, catalogueFallbackQueries, catalogueURL } from "../../src/frontend/domain/catalogue.js";

const root = resolve(import.meta.dirname ?? new URL(".", import.meta.url).pathname, "../..");
const buildDir = resolve(process.argv[2] ?? join(root, "build"));
const seconds = Number(process.argv[3] ?? 10);
const LOOKUPS = [
  { manufacturer: "hp", model: "dl380 gen10", category: "server" },
  { manufacturer: "dell", model: "r640", category: "server" },
  { manufacturer: "cisco", model: "c9300-48p", category: "networkSwitch" },
  { manufacturer: "juniper", model: "qfx5120", category: "networkSwitch" },
  { manufacturer: "apc", model: "ap7921", category: "pdu" },
];
const MISSING = { manufacturer: "hp", model: "dl999 gen99", category: "server" };

function freePort() {
  return new Promise((done) => {
    const probe = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

const scratch = mkdtempSync(join(tmpdir(), "velmora-catalogue-load-"));
const cert = join(scratch, "cert.pem");
const key = join(scratch, "key.pem");
execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
  "-keyout", key, "-out", cert], { stdio: "ignore" });
const port = await freePort();
const server = spawn(join(buildDir, "velmora-catalogue"), ["--listen", `127.0.0.1:${port}`, "--cert", cert, "--key", key],
  { stdio: ["ignore", "ignore", "inherit"] });
try {
  await new Promise((done) => setTimeout(done, 500));
  const targets = [...LOOKUPS.flatMap((query) => catalogueQueryCandidates(query)),
    ...catalogueFallbackQueries(MISSING)].map((query) => catalogueURL(query, "").toString());
  const script = join(scratch, "targets.lua");
  writeFileSync(script, `local targets = {${targets.map((t) => JSON.stringify(t)).join(",")}}
local i = 0
request = function()
  i = i % #targets + 1
  return wrk.format("GET", targets[i], { Accept = "application/json" })
end
`);
  const out = execFileSync("wrk", ["-t2", "-c32", `-d${seconds}s`, "--latency", "-s", script, `https://127.0.0.1:${port}`])
    .toString();
  const perSecond = /Requests\/sec:\s+([\d.]+)/.exec(out)[1];
  const p50 = /^\s+50%\s+(\S+)/m.exec(out)[1];
  const p99 = /^\s+99%\s+(\S+)/m.exec(out)[1];
  const errors = /Non-2xx or 3xx responses: (\d+)|Socket errors: (.*)/.exec(out);
  console.log(`server, 32 connections, ${seconds} s, ${targets.length} distinct look-ups: ${perSecond} requests/s `
    + `(goal over 5,000), latency median ${p50}, p99 ${p99} (goal under 20ms)${errors ? `; ${errors[0]}` : ""}`);
} finally {
  server.kill();
  await once(server, "exit");
  rmSync(scratch, { recursive: true, force: true });
}
