// The end-to-end harness: starts the real program under WebKitWebDriver, waits for
// its `ready`, calls requests from its page and keeps screenshots. Suites import it:
//
//   const app = await startProgram();
//   await app.waitForReady();
//   const reply = await app.request({ type: "ready" });
//   await app.close();
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync, existsSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chord, Keys, WebDriverError, WebDriverSession } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const root = resolve(here, "../..");
export const binary = process.env.KAVELU_E2E_BINARY ?? join(root, "build/kavelu");
export const artifacts = join(here, "artifacts");

const ReadyTimeoutMs = 30000;
const DriverTimeoutMs = 15000;

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/**
 * Polls `check` until it gives a truthy value and returns that value; past
 * `timeoutMs` it fails naming `what` and the last value seen. With `ignoreErrors`
 * a check that throws (a server not up yet, a window closing under it) counts as
 * not yet, and the last such error is named.
 */
export async function waitFor(check, what, timeoutMs, { intervalMs = 150, ignoreErrors = false } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  let lastError;
  for (;;) {
    try {
      last = await check();
    } catch (error) {
      if (!ignoreErrors && !lostScriptResult(error)) throw error;
      last = undefined;
      lastError = error;
    }
    if (last) return last;
    if (Date.now() > deadline) {
      const cause = lastError ? `: ${lastError.message}` : "";
      throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})${cause}`);
    }
    await sleep(intervalMs);
  }
}

/**
 * Whether the driver lost what a script gave back: WebKitWebDriver now and then
 * answers a script that ran with "Could not parse script result" (or could not fetch
 * it at all) on a loaded machine. A polled check simply reads again.
 */
export function lostScriptResult(error) {
  return error instanceof WebDriverError && /Could not (parse|retrieve) script result/.test(error.message);
}

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

/**
 * A fresh, isolated home for one program: its own HOME and XDG folders, so runs never
 * share a data folder. Returns the environment to start it with. The home opens
 * Markdown files with the program itself unless `markdownApp` is false, so the weekly
 * offer to become the default application does not stand over what a suite looks at.
 */
export function isolatedEnvironment({ markdownApp = true } = {}) {
  const home = mkdtempSync(join(tmpdir(), "kavelu-e2e-"));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    KAVELU_STARTUP_METRICS: join(home, "startup.json"),
  };
  for (const folder of ["data", "config", "cache"]) mkdirSync(join(home, folder), { recursive: true });
  if (markdownApp) {
    mkdirSync(join(home, "data", "applications"));
    writeFileSync(
      join(home, "data", "applications", DesktopFileId),
      `[Desktop Entry]\nType=Application\nName=Kavelu\nExec=${binary} %F\nTerminal=false\nMimeType=text/markdown;text/x-markdown;\n`,
    );
    writeFileSync(join(home, "config", "mimeapps.list"), `[Default Applications]\ntext/markdown=${DesktopFileId}\ntext/x-markdown=${DesktopFileId}\n`);
  }
  return { home, env };
}

/**
 * Gives a program a runtime folder of its own, so the keyring it starts is never the
 * one an earlier suite's keyring, still shutting down, answers for.
 */
export function ownRuntimeFolder(environment) {
  const folder = join(environment.home, "runtime");
  mkdirSync(folder, { recursive: true });
  chmodSync(folder, 0o700);
  environment.env.XDG_RUNTIME_DIR = folder;
  return folder;
}

/** The program's desktop entry, under which it claims file types. */
export const DesktopFileId = "ai.kavelu.markdown.desktop";

/** An isolated home with a documents folder to write a test's files into. */
export function homeWithDocuments() {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "documents");
  mkdirSync(folder, { recursive: true });
  return { environment, folder };
}

/**
 * A private session bus for one program, so that its single-instance name never meets
 * another test's program; a second start given the same environment finds it.
 */
export function startSessionBus(env) {
  return new Promise((done, fail) => {
    const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { env, stdio: ["ignore", "pipe", "ignore"] });
    let output = "";
    daemon.once("error", fail);
    daemon.stdout.on("data", (chunk) => {
      output += chunk;
      const newline = output.indexOf("\n");
      if (newline >= 0) done({ daemon, address: output.slice(0, newline).trim() });
    });
  });
}

/**
 * Starts the program through WebKitWebDriver and opens a session on its main window.
 * `args` are the program's own arguments (files to open); `cwd` its working folder.
 * The program runs with `--automation`, the switch that lets the driver control it.
 */
export async function startProgram({ args = [], cwd, environment = isolatedEnvironment() } = {}) {
  const bus = await startSessionBus(environment.env);
  environment.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  environment.bus = bus.daemon;
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: environment.env,
    cwd: cwd ?? environment.home,
    stdio: ["ignore", "ignore", "pipe"],
  });
  let driverLog = "";
  driver.stderr.on("data", (chunk) => (driverLog += chunk));
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, "WebKitWebDriver", DriverTimeoutMs, { intervalMs: 100, ignoreErrors: true });
  const session = await WebDriverSession.create(base, {
    "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
  });
  await session.setTimeouts({ script: 30000 });
  return new Program(session, driver, environment, () => driverLog);
}

export class Program {
  constructor(session, driver, environment, driverLog) {
    this.session = session;
    this.driver = driver;
    this.environment = environment;
    this.driverLog = driverLog;
  }

  get home() {
    return this.environment.home;
  }

  get env() {
    return this.environment.env;
  }

  /** Waits until the page has its bridge and the engine has answered its `ready`. */
  async waitForReady() {
    const metrics = this.env.KAVELU_STARTUP_METRICS;
    await waitFor(() => existsSync(metrics) && readFileSync(metrics, "utf8").includes("readyMs"), "ready", ReadyTimeoutMs, { intervalMs: 100, ignoreErrors: true });
    await waitFor(() => this.session.execute("return typeof window.__KAVELU__ === 'object';"), "the bridge", ReadyTimeoutMs, { intervalMs: 100, ignoreErrors: true });
    return JSON.parse(readFileSync(metrics, "utf8"));
  }

  /**
   * Calls a command from the page through the bridge; resolves `{ ok }` with the reply
   * or `{ err }` with exactly what the call rejected with.
   */
  invoke(command, args = {}) {
    return this.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__KAVELU__.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
      [command, args],
    );
  }

  /** Sends one engine request from the page. */
  request(request) {
    return this.invoke("request", { request });
  }

  /** Runs a script in the page and returns its value. */
  evaluate(script, args = []) {
    return this.session.execute(script, args);
  }

  /**
   * The process ids of this program (the binary started with this home), read from
   * /proc: the program ends by itself when its last window closes with `quitting`.
   */
  processes() {
    const home = `HOME=${this.home}`;
    const found = [];
    for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
      try {
        if (readlinkSync(`/proc/${pid}/exe`) !== resolve(binary)) continue;
        if (readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(home)) found.push(Number(pid));
      } catch {
        // Gone meanwhile, or not ours to read.
      }
    }
    return found;
  }

  /** Saves the window as a PNG under tests/e2e/artifacts/; returns its path. */
  async screenshot(name) {
    mkdirSync(artifacts, { recursive: true });
    const file = join(artifacts, `${name.replace(/[^A-Za-z0-9._-]+/g, "-")}.png`);
    // WebKit's snapshot shows what was last painted: let the page draw its latest
    // change first, or the picture comes out as the bare background.
    await this.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`,
    );
    await sleep(700);
    writeFileSync(file, Buffer.from(await this.session.screenshot(), "base64"));
    return file;
  }

  async close() {
    try {
      await this.session.delete();
    } catch {
      // The program may already be gone.
    }
    for (const child of [this.driver, this.environment.bus]) {
      if (!child || child.exitCode !== null) continue;
      child.kill("SIGTERM");
      await new Promise((done) => {
        child.once("exit", done);
        setTimeout(done, 3000);
      });
    }
  }
}

/**
 * The grey levels (0 black to 255 white) of a box of a PNG file, row by row, as
 * ImageMagick reads them; the box in the picture's pixels (a window screenshot's
 * are CSS pixels at a zoom of one).
 */
export function grayPixels(file, box) {
  const [left, top, width, height] = [box.left, box.top, box.width, box.height].map((v) => Math.max(0, Math.round(v)));
  const text = execFileSync(
    "convert",
    [file, "-crop", `${Math.max(1, width)}x${Math.max(1, height)}+${left}+${top}`, "+repage", "-colorspace", "Gray", "-depth", "8", "-compress", "none", "pgm:-"],
    { encoding: "latin1", maxBuffer: 64 << 20 },
  );
  const [, w, h, , ...values] = text.replace(/#[^\n]*\n/g, "").split(/\s+/).filter(Boolean);
  return { width: Number(w), height: Number(h), data: values.map(Number) };
}

/** Runs the program once more, as a second start, and waits for it to end. */
export function runSecondStart(program, args, cwd) {
  return runProgram(program.env, args, cwd);
}

/** Runs the program directly (not under the driver) and waits for it to end. */
export function runProgram(env, args = [], cwd = env.HOME) {
  return new Promise((done, fail) => {
    const child = spawn(binary, args, { env, cwd, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      fail(new Error(`the program did not end: ${output}`));
    }, 20000);
    child.once("exit", (code) => {
      clearTimeout(timer);
      done({ code, output });
    });
  });
}

/**
 * A tiny test registry: `test(name, fn)` where fn gets a `context` with `program` to
 * fill in, so that the runner can take a screenshot when the test fails.
 */
/** Sends one sequence of key actions to the window. */
export const pressKeys = (app, actions) => app.session.performActions([{ type: "key", id: "keyboard", actions }]);

/** Whether the page holds an element matching `selector`. */
export const exists = (app, selector) => app.evaluate(`return !!document.querySelector(arguments[0]);`, [selector]);

/**
 * Opens the command palette with Ctrl+K as a writer does and waits for its input to
 * take the caret. A window busy with its first frame or a reload can miss the chord,
 * so it is pressed again while no palette shows (never while one does: the chord
 * also closes it).
 */
export async function openPalette(app, timeoutMs = 30000) {
  let pressedAt = 0;
  await waitFor(async () => {
    if (await exists(app, ".palette-input")) return true;
    if (Date.now() - pressedAt > 2000) {
      pressedAt = Date.now();
      await pressKeys(app, chord([Keys.Control], "k"));
    }
    return false;
  }, "the palette", timeoutMs);
  await waitFor(
    () => app.evaluate(`return document.activeElement?.classList.contains("palette-input") ?? false;`),
    "the palette's input to take the caret",
    timeoutMs,
  );
}

/**
 * Starts the program's own keyring (its session bus is in `env`) unlocked with a
 * login password, and waits until the default collection answers unlocked: a secret
 * stored before that would make the keyring ask for a password nobody can type.
 */
export async function unlockKeyring(env, timeoutMs = 20000) {
  await new Promise((done, fail) => {
    const daemon = spawn("gnome-keyring-daemon", ["--unlock", "--components=secrets", "--daemonize"], { env, stdio: ["pipe", "ignore", "ignore"] });
    daemon.once("error", fail);
    daemon.once("exit", (code) => (code === 0 ? done() : fail(new Error(`gnome-keyring-daemon ended with ${code}`))));
    daemon.stdin.end("e2e-login");
  });
  const locked = () =>
    new Promise((done) => {
      const ask = spawn(
        "gdbus",
        ["call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets/aliases/default",
          "--method", "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection", "Locked"],
        { env, stdio: ["ignore", "pipe", "ignore"] },
      );
      let out = "";
      ask.stdout.on("data", (chunk) => (out += chunk));
      ask.once("error", () => done(true));
      ask.once("exit", () => done(!out.includes("<false>")));
    });
  await waitFor(async () => !(await locked()), "the keyring unlocked", timeoutMs, { intervalMs: 200 });
}

/** Clicks the top-left corner of the first element matching `selector`. */
export async function clickElement(app, selector) {
  const element = await app.session.findElement(selector);
  await app.session.performActions([
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [
        { type: "pointerMove", origin: element, x: 0, y: 0 },
        { type: "pointerDown", button: 0 },
        { type: "pointerUp", button: 0 },
      ],
    },
  ]);
}

/**
 * Clicks `selector` once it is inside the window and has stopped moving between
 * two readings (panels that slide in would take the click at a stale place).
 */
export async function clickWhenStill(app, selector, timeoutMs) {
  let last = null;
  await waitFor(async () => {
    const box = await app.evaluate(
      `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
       return r && r.width > 0 && r.left >= 0 && r.right <= innerWidth ? [r.left, r.top].join() : null;`,
      [selector],
    );
    const still = box !== null && box === last;
    last = box;
    return still;
  }, `${selector} in place`, timeoutMs);
  await clickElement(app, selector);
}

export const tests = [];
export function test(name, fn) {
  tests.push({ name, fn });
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

// JSON text with object keys sorted, so that equal values compare equal whatever
// order the driver returned their members in.
function canonical(value) {
  return JSON.stringify(value, (_, v) =>
    v && typeof v === "object" && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) : v,
  );
}

export function assertEqual(actual, expected, message = "") {
  const a = canonical(actual);
  const e = canonical(expected);
  if (a !== e) throw new Error(`${message ? `${message}: ` : ""}expected ${e}, got ${a}`);
}
