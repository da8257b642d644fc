// Drives the real application window under a private Xvfb through WebKitWebDriver.
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:net";
import { once } from "node:events";

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Xvfb picks a free display itself and writes its number to fd 3.
export async function startXvfb() {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  let text = "";
  for await (const chunk of xvfb.stdio[3]) {
    text += chunk;
    if (text.includes("\n")) break;
  }
  const display = text.trim();
  if (!/^\d+$/.test(display)) throw new Error(`Xvfb did not report a display (${text})`);
  return { process: xvfb, display: `:${display}` };
}

async function waitForDriver(base, driver) {
  for (let attempt = 0; attempt < 100; attempt++) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
    try {
      const response = await fetch(`${base}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error("WebKitWebDriver did not start");
}

// The window's environment kept apart from the developer's: its data under `dataHome`,
// GTK's settings and caches under `homeDir`, no accessibility bus.
export function isolatedEnv(dataHome, homeDir, extra = {}) {
  return {
    ...extra,
    XDG_DATA_HOME: dataHome,
    HOME: homeDir,
    XDG_CONFIG_HOME: `${homeDir}/.config`,
    XDG_CACHE_HOME: `${homeDir}/.cache`,
    GSETTINGS_BACKEND: "memory",
    NO_AT_BRIDGE: "1",
  };
}

export class WindowDriver {
  // `scriptTimeoutMs` lengthens WebDriver's 30-second limit for one script (benchmarks).
  static async start({ binary, env, scriptTimeoutMs = null }) {
    const xvfb = await startXvfb();
    const port = await freePort();
    // Only the private display: never a developer's own X or Wayland session.
    const driverEnv = { ...process.env, ...env, DISPLAY: xvfb.display, GDK_BACKEND: "x11" };
    delete driverEnv.WAYLAND_DISPLAY;
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: driverEnv,
      stdio: ["ignore", "ignore", "inherit"],
    });
    const base = `http://127.0.0.1:${port}`;
    const window = new WindowDriver(xvfb, driver, base);
    try {
      await waitForDriver(base, driver);
      const alwaysMatch = { "webkitgtk:browserOptions": { binary, args: [] } };
      if (scriptTimeoutMs) alwaysMatch.timeouts = { script: scriptTimeoutMs };
      const session = await window.#send("POST", "/session", { capabilities: { alwaysMatch } });
      window.sessionId = session.sessionId;
    } catch (error) {
      await window.stop();
      throw error;
    }
    return window;
  }

  constructor(xvfb, driver, base) {
    this.xvfb = xvfb;
    this.driver = driver;
    this.base = base;
  }

  async #send(method, path, body) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(reply.value)}`);
    return reply.value;
  }

  #session(method, path, body) {
    return this.#send(method, `/session/${this.sessionId}${path}`, body);
  }

  // Runs `source` as an async function body in the page; `arguments` are `args`.
  executeAsync(source, ...args) {
    const body = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${source} })(...Array.prototype.slice.call(arguments, 0, -1))
        .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: error instanceof Error ? "Error: " + error.message : error }));`;
    return this.#session("POST", "/execute/async", { script: body, args });
  }

  async waitFor(source, timeoutMs = 30000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const { value } = await this.executeAsync(source);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for: ${source}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // Runs an X client (xdotool, import) against the private display.
  x11(command, args) {
    return execFileSync(command, args, { env: { ...process.env, DISPLAY: this.xvfb.display } }).toString();
  }

  url() {
    return this.#session("GET", "/url");
  }

  // A real click (a user gesture to the page) on the first element matching `css`.
  async click(css) {
    const found = await this.#session("POST", "/element", { using: "css selector", value: css });
    const id = Object.values(found)[0];
    await this.#session("POST", `/element/${id}/click`, {});
  }

  // Real key presses into the first element matching `css`, as a user types.
  async type(css, text) {
    const found = await this.#session("POST", "/element", { using: "css selector", value: css });
    const id = Object.values(found)[0];
    await this.#session("POST", `/element/${id}/value`, { text });
  }

  title() {
    return this.#session("GET", "/title");
  }

  windowRect() {
    return this.#session("GET", "/window/rect");
  }

  setWindowRect(rect) {
    return this.#session("POST", "/window/rect", rect);
  }

  async screenshotPng() {
    return Buffer.from(await this.#session("GET", "/screenshot"), "base64");
  }

  async stop() {
    if (this.sessionId) {
      await this.#session("DELETE", "").catch(() => {});
      this.sessionId = undefined;
    }
    for (const child of [this.driver, this.xvfb.process]) {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill();
        await once(child, "exit");
      }
    }
  }
}
