// The real application window under Xvfb, driven through WebKitWebDriver.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { WindowDriver, isolatedEnv } from "./window-driver.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const binary = process.env.VELMORA_BINARY ?? join(root, "build/velmora-business");
const appId = process.env.VELMORA_APP_ID;
const catalogueOrigin = process.env.VELMORA_CATALOGUE_ORIGIN;
const pagesDir = join(root, "src/frontend");

const expectedPolicy =
  "default-src 'self' customprotocol: asset:; " +
  `connect-src 'self'${catalogueOrigin ? ` ${catalogueOrigin}` : ""}; ` +
  "img-src 'self' asset: data: blob:; " +
  "style-src 'self' 'unsafe-inline'; " +
  "script-src 'self'; " +
  "form-action 'none'";

function pageFiles(dir = pagesDir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? pageFiles(join(dir, entry.name)) : [relative(pagesDir, join(dir, entry.name))]);
}

function pngSize(png) {
  assert.equal(png.subarray(1, 4).toString("latin1"), "PNG");
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

let window;
let dataHome; // the application's data only: GTK's settings and caches go to homeDir
let homeDir;
let openedLog; // what the stand-in system browser opener was handed, one address a line

async function invoke(command, args) {
  const source = args === undefined
    ? "return await window.velmoraHost.invoke(args[0]);"
    : "return await window.velmoraHost.invoke(args[0], args[1]);";
  return window.executeAsync(source, command, ...(args === undefined ? [] : [args]));
}

async function invokeOk(command, args) {
  const reply = await invoke(command, args);
  assert.equal(reply.ok, true, `${command} failed: ${reply.error}`);
  return reply.value;
}

before(async () => {
  assert.ok(appId && catalogueOrigin !== undefined, "run through ctest, which passes the build settings");
  dataHome = mkdtempSync(join(tmpdir(), "velmora-desktop-data-"));
  homeDir = mkdtempSync(join(tmpdir(), "velmora-desktop-home-"));
  // A stand-in for the system's opener, found first on the PATH.
  const fakeBin = join(homeDir, "bin");
  openedLog = join(homeDir, "opened.log");
  mkdirSync(fakeBin);
  writeFileSync(join(fakeBin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\n`, { mode: 0o755 });
  window = await WindowDriver.start({
    binary,
    env: isolatedEnv(dataHome, homeDir, { PATH: `${fakeBin}:${process.env.PATH}` }),
  });
});

after(async () => {
  await window?.stop();
  for (const dir of [dataHome, homeDir]) if (dir) rmSync(dir, { recursive: true, force: true });
});

describe("window", () => {
  test("opens \"main\" on the built-in start page in desktop mode and finishes start-up", async () => {
    assert.equal(await window.url(), "velmora://app/index.html");
    assert.equal(await window.title(), "Velmora Business");
    const rect = await window.windowRect();
    assert.deepEqual([rect.width, rect.height], [1440, 920]);
    await window.waitFor("return document.documentElement.dataset.mode === 'desktop';");
    const startup = await window.waitFor(
      "return document.documentElement.dataset.startup !== 'loading' && document.documentElement.dataset.startup;");
    assert.equal(startup, "ready");
  });

  test("a screenshot of the window is kept as a test artefact", async () => {
    const png = await window.screenshotPng();
    assert.deepEqual(pngSize(png), { width: 1440, height: 920 });
    mkdirSync(join(root, "test-artifacts"), { recursive: true });
    writeFileSync(join(root, "test-artifacts/desktop-window.png"), png);
  });

  test("links and scripts never take the window away from the built-in pages", async () => {
    for (const target of ["https://example.invalid/", "file:///etc/hostname", "about:blank"]) {
      const { value } = await window.executeAsync(`
        location.href = args[0];
        await new Promise((resolve) => setTimeout(resolve, 300));
        return location.href;`, target);
      assert.equal(value, "velmora://app/index.html", target);
    }
    assert.equal(await window.url(), "velmora://app/index.html");
  });

  test("a clicked https link asking for a new window goes to the system browser; nothing else does", async () => {
    await window.executeAsync(`
      args.forEach(([id, href], row) => {
        const link = Object.assign(document.createElement("a"), { id, href, target: "_blank", textContent: id });
        link.rel = "noopener noreferrer";
        link.style.cssText = "position:fixed;left:400px;z-index:99999;background:#fff;top:" + (200 + 40 * row) + "px";
        document.body.append(link);
      });
      window.open("https://scripted.example.invalid/", "_blank");`,
      ["secure", "https://specs.example.invalid/a.pdf"], ["plain", "http://specs.example.invalid/b.pdf"]);
    await window.click("#plain");
    await window.click("#secure");
    const deadline = Date.now() + 10000;
    while (!existsSync(openedLog) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    await new Promise((r) => setTimeout(r, 500)); // room for a wrong second opening to show up
    assert.equal(readFileSync(openedLog, "utf8"), "https://specs.example.invalid/a.pdf\n");
    assert.equal(await window.url(), "velmora://app/index.html");
    await window.executeAsync('document.querySelectorAll("#secure, #plain").forEach((link) => link.remove());');
  });

  test("cannot be made smaller than 980 x 680", async () => {
    await window.setWindowRect({ width: 600, height: 400 });
    const rect = await window.windowRect();
    assert.ok(rect.width >= 980 && rect.height >= 680, JSON.stringify(rect));
    await window.setWindowRect({ width: 1440, height: 920 });
  });
});

describe("built-in pages", () => {
  test("every file under src/frontend is served byte for byte with the content policy", async () => {
    const files = pageFiles();
    const { value: served } = await window.executeAsync(`
      const out = {};
      for (const path of args[0]) {
        const response = await fetch(path);
        const digest = await crypto.subtle.digest("SHA-256", await response.arrayBuffer());
        out[path] = {
          status: response.status,
          policy: response.headers.get("content-security-policy"),
          sha256: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join(""),
        };
      }
      return out;`, files);
    for (const file of files) {
      const expectedHash = createHash("sha256").update(readFileSync(join(pagesDir, file))).digest("hex");
      assert.deepEqual(served[file], { status: 200, policy: expectedPolicy, sha256: expectedHash }, file);
    }
  });

  test("content types follow the file's extension; unknown paths answer 404", async () => {
    const cases = [
      ["index.html", 200, "text/html; charset=utf-8"],
      ["styles.css", 200, "text/css; charset=utf-8"],
      ["app/main.js", 200, "text/javascript; charset=utf-8"],
      ["no-such-page.html", 404, "text/plain; charset=utf-8"],
      ["app", 404, "text/plain; charset=utf-8"],
      ["APP/MAIN.JS", 404, "text/plain; charset=utf-8"],
    ];
    const { value } = await window.executeAsync(`
      return Promise.all(args[0].map(async (path) => {
        const response = await fetch(path);
        return [path, response.status, response.headers.get("content-type")];
      }));`, cases.map(([path]) => path));
    assert.deepEqual(value, cases);
  });
});

describe("command bridge", () => {
  test("load_workspace answers null until a Workspace is saved, then gives it back unchanged", async () => {
    assert.equal(await invokeOk("load_workspace"), null);
    const workspace = {
      zeta: "last by name",
      racks: [{ id: "rack-1", name: "Hall Ω – row 3", devices: [{ startU: 4, heightU: 2, side: "rear" }] }],
      alpha: [null, true, 1.5, { nested: "é\u2028" }],
    };
    assert.equal(await invokeOk("save_workspace", { state: workspace }), null);
    assert.deepEqual(await invokeOk("load_workspace"), workspace);
  });

  test("synchronous commands are carried out in the order sent", async () => {
    const { value } = await window.executeAsync(`
      const saves = [];
      for (let n = 0; n < 12; n++) saves.push(window.velmoraHost.invoke("save_workspace", { state: { racks: [], n } }));
      const answers = await Promise.all(saves);
      return { answers, stored: await window.velmoraHost.invoke("load_workspace") };`);
    assert.deepEqual(value.answers, Array(12).fill(null));
    assert.deepEqual(value.stored, { racks: [], n: 11 });
  });

  test("refusals reject with plain text naming the argument, and change nothing", async () => {
    const cases = [
      ["load_recovery_snapshot", { fileName: 7 }, "fileName"],
      ["save_workspace", {}, "state"],
      ["save_text_file", { suggestedName: 5, content: "" }, "suggestedName"],
      ["open_external_page", { page: ["product"] }, "page"],
      ["drop_everything", {}, "drop_everything"],
    ];
    for (const [command, args, named] of cases) {
      const reply = await invoke(command, args);
      assert.equal(reply.ok, false, command);
      assert.equal(typeof reply.error, "string", `${command} rejects with a plain string`);
      assert.match(reply.error, new RegExp(named), command);
    }
    assert.deepEqual(await invokeOk("load_workspace"), { racks: [], n: 11 });
  });

  test("half a surrogate pair in any string is stored and given back exactly, and later saves go on", async () => {
    // Built in the page: the page's own JSON.stringify is what writes the lone escape.
    const { value } = await window.executeAsync(`
      const state = { racks: [{ id: "rack-\\ud83d", name: "Hall \\ud83d", notes: "\\udc00 and \\ud83d\\ude00" }], "key\\ud83d": 1 };
      const first = await window.velmoraHost.invoke("save_workspace", { state });
      const later = await window.velmoraHost.invoke("save_workspace", { state: { ...state, later: true } });
      const loaded = await window.velmoraHost.invoke("load_workspace");
      const rack = loaded.racks[0];
      return { first, later, same: rack.id === "rack-\\ud83d" && rack.name === "Hall \\ud83d" &&
        rack.notes === "\\udc00 and \\ud83d\\ude00" && loaded["key\\ud83d"] === 1 && loaded.later === true };`);
    assert.deepEqual(value, { first: null, later: null, same: true });
    const latest = readFileSync(join(dataHome, appId, "backups", "workspace-latest.json"), "utf8");
    assert.ok(latest.includes('"name": "Hall \\ud83d"'), latest);
  });

  test("after a change only the changed racks are sent; the stored Workspace is the page's", async () => {
    const { value } = await window.executeAsync(`
      const storage = await import("/app/storage.js");
      const store = await import("/app/store.js");
      const bodies = [];
      const realFetch = window.fetch;
      window.fetch = (url, init) => {
        if (String(url).endsWith("/save_workspace_changes")) bodies.push(JSON.parse(init.body).racks);
        return realFetch(url, init);
      };
      const rack = (id) => ({ id, name: id, heightU: 42, updatedAt: "2026-01-01T00:00:00.000Z", devices: [] });
      try {
        storage.state.racks.push(rack("changes-a"), rack("changes-b"));
        await store.commit(null);
        const second = storage.state.racks.at(-2);
        second.notes = "Hall \\ud83d é";
        second.updatedAt = "2026-02-01T00:00:00.000Z";
        await store.commit([second.id]);
        // Another save moves the host's journal on, so the page's base is out of date: every
        // rack goes again.
        await window.velmoraHost.invoke("save_workspace", { state: storage.state, description: "Elsewhere" });
        storage.state.racks.at(-1).notes = "last";
        await store.commit([storage.state.racks.at(-1).id]);
      } finally {
        window.fetch = realFetch;
      }
      const stored = await window.velmoraHost.invoke("load_workspace");
      return { bodies, stored, state: storage.state };`);
    const kinds = (racks) => racks.map((entry) => (Array.isArray(entry) ? "sent" : entry));
    const [first, second, stale, again] = value.bodies;
    const n = first.length;
    assert.ok(n >= 2 && first.every(Array.isArray), "the first save sends every rack");
    assert.deepEqual(kinds(second), [...Array(n - 2).keys(), "sent", n - 1]);
    assert.deepEqual(kinds(stale), [...Array(n - 1).keys(), "sent"]);
    assert.ok(again.every(Array.isArray), "after the host answers that it no longer keeps the base, every rack");
    assert.equal(value.bodies.length, 4);
    assert.deepEqual(value.stored, value.state);
  });

  test("commands on the pages' own scheme: POST only, refusals as plain text with nothing changed", async () => {
    const before = await invokeOk("load_workspace");
    const { value } = await window.executeAsync(`
      const headers = { "Content-Type": "application/json", "Velmora-Command": "1" };
      const answer = async (path, init) => {
        const response = await fetch(path, init);
        return [response.status, await response.text()];
      };
      return [
        await answer("/host/load_workspace"),
        await answer("/host/save_workspace", { method: "POST", headers, body: '{"state": {"racks": [' }),
        await answer("/host/save_workspace", { method: "POST", headers, body: '{"stat": {}}' }),
        await answer("/host/drop_everything", { method: "POST", headers, body: "{}" }),
      ];`);
    const [get, broken, misnamed, unknown] = value;
    assert.deepEqual(get, [405, "Commands are sent with POST."]);
    for (const [[status, text], named] of [[broken, /JSON/], [misnamed, /state/], [unknown, /drop_everything/]]) {
      assert.equal(status, 422);
      assert.match(text, named);
    }
    assert.deepEqual(await invokeOk("load_workspace"), before);
  });

  test("the scheme takes commands only as the pages send them: a form or a bare request is refused", async () => {
    await invokeOk("save_workspace", { state: { racks: [], kept: "before" } });
    const { value } = await window.executeAsync(`
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
      // A form needs no script to post: text/plain makes its one field read as JSON.
      const frame = Object.assign(document.createElement("iframe"), { name: "formTarget", hidden: true });
      document.body.append(frame);
      const form = Object.assign(document.createElement("form"), {
        method: "POST", action: "/host/save_workspace", enctype: "text/plain", target: "formTarget",
      });
      form.append(Object.assign(document.createElement("input"), { name: '{"state":{"injected":"', value: '","racks":[]}}' }));
      document.body.append(form);
      form.submit();
      await new Promise((resolve) => setTimeout(resolve, 500));
      form.remove();
      frame.remove();
      const body = JSON.stringify({ state: { racks: [], injected: "by request" } });
      const status = async (headers) =>
        (await fetch("/host/save_workspace", { method: "POST", headers, body })).status;
      return {
        violations,
        plainText: await status({ "Content-Type": "text/plain" }),
        withoutMarker: await status({ "Content-Type": "application/json" }),
        markerAsText: await status({ "Content-Type": "text/plain", "Velmora-Command": "1" }),
        wrongMarker: await status({ "Content-Type": "application/json", "Velmora-Command": "yes" }),
      };`);
    assert.ok(value.violations.includes("form-action"), value.violations.join());
    assert.deepEqual([value.plainText, value.withoutMarker, value.markerAsText, value.wrongMarker], [403, 403, 403, 403]);
    assert.deepEqual(await invokeOk("load_workspace"), { racks: [], kept: "before" });
  });

  test("a NUL within a command's arguments refuses them whole, by either way in", async () => {
    await invokeOk("save_workspace", { state: { racks: [], kept: "before" } });
    const { value } = await window.executeAsync(`
      const text = '{"state":{"racks":[]}}' + String.fromCharCode(0) + 'garbage';
      const response = await fetch("/host/save_workspace", {
        method: "POST", headers: { "Content-Type": "application/json", "Velmora-Command": "1" }, body: text,
      });
      let channel;
      try {
        await window.velmoraHost.invokeJSON("save_workspace", text);
        channel = "stored";
      } catch (error) {
        channel = String(error);
      }
      return { status: response.status, refusal: await response.text(), channel };`);
    assert.equal(value.status, 422);
    assert.match(value.refusal, /Unexpected NUL character at line 1 column 23/);
    assert.match(value.channel, /Unexpected NUL character at line 1 column 23/);
    assert.deepEqual(await invokeOk("load_workspace"), { racks: [], kept: "before" });
  });

  test("the host's data stay in its own directory; WebKit stores nothing there", () => {
    const entries = readdirSync(join(dataHome, appId)).sort();
    assert.ok(entries.includes("velmora.sqlite3"), entries.join(", "));
    // velmora.lock: the single-instance lock of this data directory.
    // velmora.sqlite3-wal-owner: which write-ahead logs are the database's own.
    const unexpected = entries.filter((name) => !/^(velmora\.sqlite3(-wal|-shm|-journal|-wal-owner)?|velmora\.lock|backups)$/.test(name));
    assert.deepEqual(unexpected, []);
  });
});

describe("history", () => {
  test("a rack edited in the window comes back from the History panel as it was, after asking", async () => {
    const { value } = await window.executeAsync(`
      const until = async (check) => {
        for (let waited = 0; waited < 20000; waited += 50) {
          const found = check();
          if (found) return found;
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        throw new Error("timed out: " + check);
      };
      const toast = () => document.getElementById("toast").textContent;
      // Earlier suites replaced the stored Workspace: take a rack the page holds now.
      const { state } = await import("/app/storage.js");
      const rackId = state.racks[0].id;
      document.querySelector('.nav-item[data-view="racks"]').click();
      const row = await until(() => document.querySelector(\`#rackBrowserList .rack-row[data-rack-id="\${CSS.escape(rackId)}"]\`));
      row.click();
      // The detail draws on the next frame: wait for the chosen rack's, not the one before.
      await until(() => document.querySelector(".rack-detail-name")?.textContent === state.racks[0].name);
      const notes = await until(() => document.querySelector(".rack-notes-field"));
      const typeNotes = async (text) => {
        // An earlier note's toast may still be showing: wait for this one's.
        document.getElementById("toast").textContent = "";
        notes.value = text;
        notes.dispatchEvent(new Event("input", { bubbles: true }));
        notes.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
        await until(() => toast() === "Rack notes saved locally.");
      };
      // Earlier suites saved behind the page's back, so the page may hold racks the host has
      // not stored: a first note stores the rack, the second is the change to undo.
      const before = "History base";
      await typeNotes(before);
      await typeNotes("History run");
      document.querySelector("#rackHistory summary").click();
      const button = await until(() => [...document.querySelectorAll("#rackHistory .history-entry")[0]?.querySelectorAll("button") ?? []]
        .find((item) => item.textContent === "Restore this rack as it was"));
      const description = document.querySelector("#rackHistory .history-description").textContent;
      button.click();
      const accept = await until(() => document.getElementById("confirm-dialog").open && document.getElementById("confirmAcceptButton"));
      accept.click();
      await until(() => toast().startsWith("Restore") || toast().includes("restored as it was before"));
      const stored = await window.velmoraHost.invoke("load_workspace");
      return { before, description, toast: toast(), notes: stored.racks.find((rack) => rack.id === rackId).notes ?? "" };`);
    assert.match(value.description, /^Notes of /);
    assert.match(value.toast, /restored as it was before “Notes of /);
    assert.equal(value.notes, value.before);
  });
});

describe("content policy", () => {
  let server;
  let foreignHits = 0;
  before(async () => {
    server = createServer((request, response) => {
      foreignHits++;
      response.setHeader("access-control-allow-origin", "*");
      response.end("window.foreignScriptRan = true;");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  });
  after(() => new Promise((resolve) => server.close(resolve)));

  test("an inline script does not run and eval is refused", async () => {
    const { value } = await window.executeAsync(`
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
      const script = document.createElement("script");
      script.textContent = "window.inlineScriptRan = true;";
      document.head.append(script);
      let evalRefused = false;
      try { eval("1"); } catch { evalRefused = true; }
      await new Promise((resolve) => setTimeout(resolve, 200));
      return { ran: window.inlineScriptRan === true, evalRefused, violations };`);
    assert.equal(value.ran, false);
    assert.equal(value.evalRefused, true);
    assert.ok(value.violations.some((directive) => directive.startsWith("script-src")), value.violations.join());
  });

  test("requests to any other origin are blocked before they leave", async () => {
    const origin = `http://127.0.0.1:${server.address().port}`;
    const { value } = await window.executeAsync(`
      const origin = args[0];
      const outcome = {};
      try { await fetch(origin + "/data.json"); outcome.fetch = "loaded"; } catch { outcome.fetch = "blocked"; }
      outcome.script = await new Promise((resolve) => {
        const script = Object.assign(document.createElement("script"), { src: origin + "/remote.js" });
        script.onload = () => resolve("loaded");
        script.onerror = () => resolve("blocked");
        document.head.append(script);
      });
      outcome.image = await new Promise((resolve) => {
        const image = new Image();
        image.onload = () => resolve("loaded");
        image.onerror = () => resolve("blocked");
        image.src = origin + "/picture.png";
      });
      return outcome;`, origin);
    assert.deepEqual(value, { fetch: "blocked", script: "blocked", image: "blocked" });
    assert.equal(foreignHits, 0);
  });
});

describe("file dialogs", () => {
  function visibleWindows() {
    return window.x11("xdotool", ["search", "--onlyvisible", "--name", "."]).trim().split("\n");
  }

  // Starts `command`, waits for its dialog to appear, and answers it with `steps`
  // (xdotool commands, run one after the other with a pause for the dialog to catch up).
  async function answerDialog(command, args, ...steps) {
    const before = visibleWindows();
    const reply = invoke(command, args);
    let dialog;
    for (let attempt = 0; attempt < 100 && !dialog; attempt++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      dialog = visibleWindows().find((id) => !before.includes(id));
    }
    assert.ok(dialog, `${command} showed no dialog`);
    // The main thread stays free while a worker waits for the user.
    assert.equal(typeof (await invokeOk("application_info")).version, "string");
    window.x11("xdotool", ["windowfocus", "--sync", dialog]);
    for (const step of steps) {
      window.x11("xdotool", step);
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    return reply;
  }

  test("cancelling either dialog answers null and writes nothing", async () => {
    const before = readdirSync(dataHome).sort();
    assert.deepEqual(await answerDialog("open_text_file", undefined, ["key", "Escape"]), { ok: true, value: null });
    assert.deepEqual(
      await answerDialog("save_text_file", { suggestedName: "velmora-export.csv", content: "a,b\r\n" }, ["key", "Escape"]),
      { ok: true, value: null });
    assert.deepEqual(readdirSync(dataHome).sort(), before);
  });

  test("the save dialog writes the text to the chosen path and answers it", async () => {
    const target = join(dataHome, "chosen-export.csv");
    const reply = await answerDialog("save_text_file", { suggestedName: "velmora-export.csv", content: "Rack,U\r\nR1,42\r\n" },
      ["key", "ctrl+a"], ["type", "--delay", "5", target], ["key", "Return"]);
    assert.deepEqual(reply, { ok: true, value: target });
    assert.equal(existsSync(target) && readFileSync(target, "utf8"), "Rack,U\r\nR1,42\r\n");
  });
});
