// The Debian packages, built by cpack from the already-built tree: velmora-business (the
// window) and velmora-catalogue (the team server), each checked with the distribution's own
// tools and unpacked into a scratch root; the window is started from its root under Xvfb.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gunzipSync } from "node:zlib";
import { WindowDriver } from "../desktop/window-driver.mjs";

const sourceDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const buildDir = process.env.VELMORA_BUILD_DIR;
const version = process.env.VELMORA_VERSION;
const appId = process.env.VELMORA_APP_ID;
const packageDir = process.env.VELMORA_PACKAGE_DIR;

// Every command of the host's table: the help text and the manual page name each one.
const COMMANDS = [
  "load_workspace", "save_workspace", "save_workspace_changes", "keep_stored_workspace",
  "write_whole_workspace", "list_workspace_changes", "load_rack_before_change", "load_workspace_before_change",
  "desktop_storage_status", "list_recovery_snapshots", "load_recovery_snapshot", "save_text_file", "open_text_file", "open_external_page",
  "application_info", "check_for_update", "install_checked_update", "print_page",
];

let deb;
let root; // the package unpacked with dpkg -x
let catalogueDeb;
let catalogueRoot;
let scratch = [];

function run(command, args, options = {}) {
  return execFileSync(command, args, { encoding: "utf8", maxBuffer: 64 << 20, ...options });
}

function scratchDir(name) {
  const dir = mkdtempSync(join(tmpdir(), `velmora-package-${name}-`));
  scratch.push(dir);
  return dir;
}

before(() => {
  assert.ok(buildDir && version && appId && packageDir, "run through ctest, which passes the build settings");
  rmSync(packageDir, { recursive: true, force: true });
  // Its progress lines are kept back; a failure reports them.
  run("cpack", ["-G", "DEB", "--config", join(buildDir, "CPackConfig.cmake")], { cwd: buildDir, stdio: "pipe" });
  const debs = readdirSync(packageDir).filter((name) => name.endsWith(".deb")).sort();
  assert.deepEqual(debs, [`velmora-business_${version}_amd64.deb`, `velmora-catalogue_${version}_amd64.deb`]);
  deb = join(packageDir, debs[0]);
  root = scratchDir("root");
  run("dpkg", ["-x", deb, root]);
  catalogueDeb = join(packageDir, debs[1]);
  catalogueRoot = scratchDir("catalogue-root");
  run("dpkg", ["-x", catalogueDeb, catalogueRoot]);
});

// dpkg-deb -f: the control fields, continuation lines joined by "\n ".
function controlFields(file) {
  return Object.fromEntries(
    run("dpkg-deb", ["-f", file]).replace(/\n /g, "\u0000").trim().split("\n").map((line) => {
      const colon = line.indexOf(":");
      return [line.slice(0, colon), line.slice(colon + 1).trim().replaceAll("\u0000", "\n ")];
    }));
}

function versionedDependency(depends, library) {
  return depends.some((entry) => new RegExp(`^${library.replaceAll(".", "\\.").replaceAll("+", "\\+")} \\(>= [^)]+\\)$`).test(entry));
}

after(() => {
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
});

describe("package contents", () => {
  // dpkg-deb -c: "mode owner/group size date time ./path"
  function listing(file = deb) {
    return run("dpkg-deb", ["-c", file]).trim().split("\n").map((line) => {
      const [mode, owner, , , , ...rest] = line.split(/\s+/);
      return { mode, owner, path: rest.join(" ").replace(/^\.\//, "/").replace(/\/$/, "") };
    });
  }

  test("holds the programs, desktop entry, icons, metainfo, manual pages and docs, all under /usr as root", () => {
    const entries = listing();
    const byPath = new Map(entries.map((entry) => [entry.path, entry]));
    const expected = [
      ["/usr/bin/velmora-business", "-rwxr-xr-x"],
      ["/usr/bin/velmora-command", "-rwxr-xr-x"],
      [`/usr/share/applications/${appId}.desktop`, "-rw-r--r--"],
      [`/usr/share/metainfo/${appId}.metainfo.xml`, "-rw-r--r--"],
      [`/usr/share/icons/hicolor/32x32/apps/${appId}.png`, "-rw-r--r--"],
      [`/usr/share/icons/hicolor/128x128/apps/${appId}.png`, "-rw-r--r--"],
      [`/usr/share/icons/hicolor/256x256/apps/${appId}.png`, "-rw-r--r--"],
      [`/usr/share/icons/hicolor/scalable/apps/${appId}.svg`, "-rw-r--r--"],
      ["/usr/share/man/man1/velmora-business.1.gz", "-rw-r--r--"],
      ["/usr/share/man/man1/velmora-command.1.gz", "-rw-r--r--"],
      ["/usr/share/doc/velmora-business/copyright", "-rw-r--r--"],
      ["/usr/share/doc/velmora-business/changelog.gz", "-rw-r--r--"],
    ];
    for (const [path, mode] of expected) {
      assert.ok(byPath.has(path), `missing ${path}`);
      assert.equal(byPath.get(path).mode, mode, path);
    }
    for (const { path, owner } of entries) {
      assert.equal(owner, "root/root", path);
      assert.ok(path === "" || path === "/usr" || path.startsWith("/usr/"), `outside /usr: ${path}`);
      assert.doesNotMatch(path, /\/usr\/local|_CPack_Packages|\/build\//, path);
    }
    // The team server is a package of its own.
    assert.deepEqual(entries.filter(({ path }) => path.includes("velmora-catalogue")), []);
    // Whatever lands in bin (a later program included) is an ELF executable with no symbols left.
    for (const dir of [root, catalogueRoot]) {
      for (const name of readdirSync(join(dir, "usr/bin"))) {
        assert.match(run("file", ["-b", join(dir, "usr/bin", name)]), /ELF 64-bit.*, stripped/, name);
      }
    }
  });

  test("velmora-catalogue holds the server, its manual page and docs, and nothing of the window", () => {
    const files = listing(catalogueDeb).filter(({ mode }) => !mode.startsWith("d"));
    assert.deepEqual(files.map(({ path, mode, owner }) => [path, mode, owner]), [
      ["/usr/bin/velmora-catalogue", "-rwxr-xr-x", "root/root"],
      ["/usr/share/doc/velmora-catalogue/changelog.gz", "-rw-r--r--", "root/root"],
      ["/usr/share/doc/velmora-catalogue/copyright", "-rw-r--r--", "root/root"],
      ["/usr/share/man/man1/velmora-catalogue.1.gz", "-rw-r--r--", "root/root"],
    ]);
  });

  test("control fields: name, version, maintainer, and dependencies computed from the binaries", (t) => {
    const fields = controlFields(deb);
    assert.equal(fields.Package, "velmora-business");
    assert.equal(fields.Version, version);
    assert.equal(fields.Architecture, "amd64");
    assert.match(fields.Maintainer, /^[^<>]+ <[^@\s]+@[^@\s]+>$/);
    assert.match(fields.Description, /^plan and audit data-centre racks\n /);
    assert.equal(fields.Recommends, "xdg-utils");
    // dpkg-shlibdeps names each library package with the lowest version the binaries need.
    const depends = fields.Depends.split(/,\s*/);
    for (const library of ["libc6", "libstdc++6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsqlite3-0",
                           "libsoup-3.0-0", "libglib2.0-0"]) {
      assert.ok(versionedDependency(depends, library), `Depends lacks a versioned ${library}: ${fields.Depends}`);
    }
    assert.ok(depends.some((entry) => /^libsimdjson\d+ /.test(entry)), fields.Depends);
    // The server's TLS and HTTP libraries stay with the server's package.
    assert.deepEqual(depends.filter((entry) => /^lib(ssl|cpp-httplib|boost|microhttpd)/.test(entry)), [], fields.Depends);
    t.diagnostic(`package ${statSync(deb).size} bytes, Installed-Size ${fields["Installed-Size"]} KiB`);
    t.diagnostic(`Depends: ${fields.Depends}`);
  });

  test("velmora-catalogue's control fields: its own name and summary, and the server's libraries alone", (t) => {
    const fields = controlFields(catalogueDeb);
    assert.equal(fields.Package, "velmora-catalogue");
    assert.equal(fields.Version, version);
    assert.equal(fields.Architecture, "amd64");
    assert.equal(fields.Section, "net");
    assert.match(fields.Maintainer, /^[^<>]+ <[^@\s]+@[^@\s]+>$/);
    assert.match(fields.Description, /^serve the Velmora Business equipment catalogue over HTTPS\n /);
    assert.equal(fields.Recommends, undefined);
    const depends = fields.Depends.split(/,\s*/);
    for (const library of ["libc6", "libstdc++6", "libssl3"]) {
      assert.ok(versionedDependency(depends, library), `Depends lacks a versioned ${library}: ${fields.Depends}`);
    }
    assert.deepEqual(depends.filter((entry) => /^lib(gtk|webkit|soup|sqlite|glib)/.test(entry)), [], fields.Depends);
    t.diagnostic(`package ${statSync(catalogueDeb).size} bytes, Depends: ${fields.Depends}`);
  });
});

describe("the distribution's checks", () => {
  test("desktop-file-validate accepts the entry, which starts the installed program", () => {
    const entry = join(root, `usr/share/applications/${appId}.desktop`);
    const result = spawnSync("desktop-file-validate", [entry], { encoding: "utf8" });
    assert.equal(result.status, 0, result.stdout + result.stderr);
    assert.equal(result.stdout + result.stderr, "", "no hints either");
    const lines = readFileSync(entry, "utf8").split("\n");
    assert.ok(lines.includes("Exec=/usr/bin/velmora-business"), lines.join("\n"));
  });

  test("appstreamcli validate --no-net accepts the metainfo, which names this version and the entry", () => {
    const metainfo = join(root, `usr/share/metainfo/${appId}.metainfo.xml`);
    const result = spawnSync("appstreamcli", ["validate", "--no-net", "--explain", metainfo], { encoding: "utf8" });
    assert.equal(result.status, 0, result.stdout + result.stderr);
    const xml = readFileSync(metainfo, "utf8");
    assert.match(xml, new RegExp(`<release version="${version.replaceAll(".", "\\.")}" date="\\d{4}-\\d{2}-\\d{2}">`));
    assert.ok(xml.includes(`<launchable type="desktop-id">${appId}.desktop</launchable>`));
    assert.ok(xml.includes(`<id>${appId}</id>`));
    assert.doesNotMatch(xml, /@[A-Z_]+@/, "every placeholder filled in");
    // Each screenshot address names an image kept in packaging/screenshots/, at its stated size.
    const images = [...xml.matchAll(/<image type="source" width="(\d+)" height="(\d+)">https:\/\/[^<]+\/([^/<]+)<\/image>/g)];
    assert.ok(images.length > 0, "a screenshot");
    for (const [, width, height, name] of images) {
      const png = readFileSync(join(sourceDir, "packaging/screenshots", name));
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [Number(width), Number(height)], name);
    }
  });

  test("lintian reports no errors in either package; warnings are listed", (t) => {
    for (const file of [deb, catalogueDeb]) {
      const result = spawnSync("lintian", ["--fail-on", "error", "--display-level", ">=info", file], { encoding: "utf8" });
      const tags = (result.stdout + result.stderr).trim();
      for (const line of tags.split("\n").filter(Boolean)) t.diagnostic(line);
      assert.equal(result.status, 0, tags);
      assert.doesNotMatch(tags, /^E: /m);
    }
  });
});

describe("installed programs", () => {
  test("--version and --help answer without a display", () => {
    const env = { ...process.env, DISPLAY: "", WAYLAND_DISPLAY: "" };
    const bin = (name) => join(root, "usr/bin", name);
    assert.equal(run(bin("velmora-business"), ["--version"], { env }), `velmora-business ${version}\n`);
    assert.equal(run(bin("velmora-command"), ["--version"], { env }), `velmora-command ${version}\n`);
    assert.match(run(bin("velmora-business"), ["--help"], { env }), /^usage: velmora-business /);
    const help = run(bin("velmora-command"), ["--help"], { env });
    assert.match(help, /^usage: velmora-command NAME/);
    assert.deepEqual(help.split("Commands:\n")[1].trim().split(/\n\s*/), COMMANDS);
    const server = join(catalogueRoot, "usr/bin/velmora-catalogue");
    assert.equal(run(server, ["--version"], { env }), `velmora-catalogue ${version}\n`);
    assert.match(run(server, ["--help"], { env }), /^usage: velmora-catalogue --listen HOST:PORT/);
  });

  test("the manual pages carry the version and velmora-command's names every command", () => {
    const page = (name) => gunzipSync(readFileSync(join(name === "velmora-catalogue" ? catalogueRoot : root,
      `usr/share/man/man1/${name}.1.gz`))).toString("utf8");
    for (const name of ["velmora-business", "velmora-command", "velmora-catalogue"]) {
      assert.match(page(name), new RegExp(`^\\.TH ${name.toUpperCase()} 1 "[^"]+" "Velmora Business ${version.replaceAll(".", "\\.")}"`));
    }
    // The server's page states its limits.
    const serverPage = page("velmora-catalogue");
    for (const limit of ["8 KiB; beyond it, status 414", "100 fields and 16 KiB", "status 431", "10 seconds", "TLS 1.2 and 1.3"]) {
      assert.ok(serverPage.includes(limit), limit);
    }
    const commandPage = page("velmora-command");
    for (const command of COMMANDS) assert.ok(commandPage.includes(command), command);
  });

  test("the window from the scratch root starts under Xvfb and its page reaches the host", async () => {
    const home = scratchDir("home");
    const window = await WindowDriver.start({
      binary: join(root, "usr/bin/velmora-business"),
      env: {
        XDG_DATA_HOME: join(home, "data"),
        HOME: home,
        XDG_CONFIG_HOME: join(home, ".config"),
        XDG_CACHE_HOME: join(home, ".cache"),
        XDG_RUNTIME_DIR: home,
        GSETTINGS_BACKEND: "memory",
        NO_AT_BRIDGE: "1",
      },
    });
    try {
      const startup = await window.waitFor(
        "return document.documentElement.dataset.startup !== 'loading' && document.documentElement.dataset.startup;");
      assert.equal(startup, "ready");
      const reply = await window.executeAsync("return await window.velmoraHost.invoke('application_info');");
      assert.deepEqual(reply, {
        ok: true,
        value: { version, platform: "linux", releaseChannel: "production", distributionChannel: "direct-linux", updaterReady: false },
      });
      assert.equal(await window.executeAsync("return document.getElementById('appVersion').textContent;")
        .then((reply) => reply.value), version);
    } finally {
      await window.stop();
    }
  });
});
