// The end-to-end harness: starts the real program under WebKitWebDriver, waits for
// its `ready`, calls requests from its page and keeps screenshots. Suites import it:
//
//   const app = await startProgram();
//   await app.waitForReady();
//   const reply = await app.request({ type: "ready" });
//   await app.close();
import { execFileSync, spawn, spawnSync } from "node:child_process";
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
const ProgramEndTimeoutMs = 10000;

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
 * `home` names the home folder to use instead of a new temporary one.
 */
export function isolatedEnvironment({ markdownApp = true, home: given = null } = {}) {
  const home = given ?? mkdtempSync(join(tmpdir(), "kavelu-e2e-"));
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
/**
 * For runs whose typist types through the page (`execCommand`) and not the keyboard.
 * The program counts only a window's own keys, clicks and focus as the writer's, so to
 * it such a typist is idle: after the desktop's blink timeout it stills the carets and
 * the page takes its caret away for two frames to draw it anew, and a key typed into
 * those frames finds no caret. A timeout longer than any run keeps that out of the typing.
 */
export function blinkThroughout(environment) {
  const folder = join(environment.home, "config", "gtk-3.0");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "settings.ini"), "[Settings]\ngtk-cursor-blink-timeout=86400\n");
}

export function homeWithDocuments() {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "documents");
  mkdirSync(folder, { recursive: true });
  return { environment, folder };
}

/**
 * Stores settings in a home's data folder before its program starts, through the
 * engine's own request tool: the defaults with `changes` laid over them.
 */
export function seedSettings(environment, changes) {
  const data = join(environment.env.XDG_DATA_HOME, "ai.kavelu.markdown");
  mkdirSync(data, { recursive: true });
  const tool = join(root, "build/tests/kavelu-request");
  const ask = (request) => {
    const run = spawnSync(tool, [data], { input: `${JSON.stringify({ request })}\n`, env: environment.env });
    if (run.status !== 0) throw new Error(`kavelu-request ${request.type}: ${run.stderr}`);
    return JSON.parse(run.stdout.toString().split("\n")[0]);
  };
  ask({ type: "configure", settings: { ...ask({ type: "settings" }), ...changes } });
}

/**
 * The configuration every test's session bus runs with: it activates no service of the
 * machine, so a desktop's keyring, portals or accessibility bus never start on it and
 * the suites see the same bus on a bare server and on a writer's desktop.
 */
export const SessionBusConfig = join(root, "tests/support/session-bus.conf");

// The helper processes of the test that is running, each the leader of its own group.
const helpers = new Set();

/**
 * Starts a helper program for the running test (a bus, a keyring, a portal, a proxy, a
 * window manager…) as the leader of a process group of its own, and gives its child
 * process. It ends with its test: `endHelpers`, which the runner calls after every test,
 * passed, failed or timed out, ends the whole group, whatever the test's own clean-up
 * reached.
 */
export function startHelper(command, args = [], options = {}) {
  const child = spawn(command, args, { ...options, detached: true });
  helpers.add(child);
  const forget = () => helpers.delete(child);
  child.once("exit", forget);
  child.once("error", forget);
  return child;
}

function signalGroup(child, signal) {
  try {
    if (child.pid) process.kill(-child.pid, signal);
  } catch {
    // The group is gone already.
  }
}

/**
 * Ends one helper started by `startHelper` and everything of its group: asked with
 * SIGTERM, then, what is still there after `graceMs`, killed.
 */
export async function endHelper(child, graceMs = 3000) {
  if (!child) return;
  if (child.exitCode === null && child.signalCode === null && child.pid) {
    const exited = new Promise((done) => child.once("exit", done));
    signalGroup(child, "SIGTERM");
    await Promise.race([exited, sleep(graceMs)]);
  }
  signalGroup(child, "SIGKILL");
  helpers.delete(child);
}

/** Ends every helper the running test started; the runner calls it after each test. */
export async function endHelpers() {
  await Promise.all([...helpers].map((child) => endHelper(child)));
}

/**
 * A private session bus for one program, so that its single-instance name never meets
 * another test's program; a second start given the same environment finds it. The bus
 * runs with `SessionBusConfig` and ends with the test.
 */
export function startSessionBus(env) {
  return new Promise((done, fail) => {
    const daemon = startHelper("dbus-daemon", [`--config-file=${SessionBusConfig}`, "--nofork", "--print-address=1"], {
      env,
      stdio: ["ignore", "pipe", "ignore"],
    });
    let output = "";
    daemon.once("error", fail);
    daemon.once("exit", (code) => fail(new Error(`dbus-daemon ended with ${code} before it gave its address`)));
    daemon.stdout.on("data", (chunk) => {
      output += chunk;
      const newline = output.indexOf("\n");
      if (newline >= 0) done({ daemon, address: output.slice(0, newline).trim() });
    });
  });
}

/** Calls a method on the session bus of `env` with gdbus; gives its printed reply, or null when the call failed. */
export function busCall(env, destination, objectPath, method, ...args) {
  return new Promise((done) => {
    const call = spawn("gdbus", ["call", "--session", "--dest", destination, "--object-path", objectPath, "--method", method, ...args], {
      env,
      stdio: ["ignore", "pipe", "ignore"],
    });
    let out = "";
    call.stdout.on("data", (chunk) => (out += chunk));
    call.once("error", () => done(null));
    call.once("exit", (code) => done(code === 0 ? out.trim() : null));
  });
}

/** The process id of the connection that owns `name` on the session bus of `env`, or null. */
export async function busNameOwnerPid(env, name) {
  const reply = await busCall(env, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID", name);
  const pid = reply?.match(/uint32 (\d+)/)?.[1];
  return pid ? Number(pid) : null;
}

/** The password of the login collection that `startKeyring` unlocks. */
export const KeyringPassword = "e2e-login";

/**
 * Starts a gnome-keyring of the test's own on the session bus of `environment`, in a
 * runtime folder of the environment's own, and resolves once this very daemon owns the
 * Secret Service's name (never another keyring that happens to answer for it). Start it
 * before the program, so that the program's first reach for a secret finds it.
 *
 * `login: "unlocked"` gives it a login collection, unlocked with `KeyringPassword` and
 * the default collection: the call waits until the default collection reads unlocked, as
 * a secret stored before that would make the keyring ask for a password nobody can type.
 * `login: "none"` starts it with no collection at all, as a keyring nobody has logged in
 * to. Gives `{ daemon, stop }`; the daemon also ends with the test.
 */
export async function startKeyring(environment, { login = "unlocked", timeoutMs = 20000 } = {}) {
  const { env } = environment;
  if (!env.DBUS_SESSION_BUS_ADDRESS) throw new Error("startKeyring needs the environment's own session bus first");
  if (login !== "unlocked" && login !== "none") throw new Error(`startKeyring: login is "unlocked" or "none", not ${JSON.stringify(login)}`);
  if (!env.XDG_RUNTIME_DIR?.startsWith(environment.home)) ownRuntimeFolder(environment);
  const unlock = login === "unlocked";
  const daemon = startHelper("gnome-keyring-daemon", ["--foreground", "--components=secrets", ...(unlock ? ["--unlock"] : [])], {
    env,
    stdio: ["pipe", "ignore", "ignore"],
  });
  let failure = null;
  daemon.once("error", (error) => (failure = error));
  daemon.once("exit", (code, signal) => (failure ??= new Error(`gnome-keyring-daemon ended (${code ?? signal}) before it served`)));
  daemon.stdin.on("error", () => undefined);
  daemon.stdin.end(unlock ? KeyringPassword : "");
  const check = (test) => async () => {
    if (failure) throw failure;
    return test();
  };
  await waitFor(check(async () => (await busNameOwnerPid(env, "org.freedesktop.secrets")) === daemon.pid), "the test's own keyring on the bus", timeoutMs, { intervalMs: 100 });
  if (unlock) {
    const locked = async () =>
      (await busCall(env, "org.freedesktop.secrets", "/org/freedesktop/secrets/aliases/default", "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection", "Locked")) !== "(<false>,)";
    await waitFor(check(async () => !(await locked())), "the keyring unlocked", timeoutMs, { intervalMs: 100 });
  }
  return { daemon, stop: () => endHelper(daemon) };
}

/**
 * Starts the program through WebKitWebDriver and opens a session on its main window.
 * `args` are the program's own arguments (files to open); `cwd` its working folder.
 * The program runs with `--automation`, the switch that lets the driver control it.
 * `program` is the binary to start: the build's, unless a test starts an installed one.
 */
export async function startProgram({ args = [], cwd, environment = isolatedEnvironment(), keyring, program = binary } = {}) {
  const bus = await startSessionBus(environment.env);
  environment.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  environment.bus = bus.daemon;
  // The keyring is there before the program first asks for a secret.
  const ownKeyring = keyring ? await startKeyring(environment, { login: keyring }) : null;
  const port = await freePort();
  const driver = startHelper("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: environment.env,
    cwd: cwd ?? environment.home,
    stdio: ["ignore", "ignore", "pipe"],
  });
  let driverLog = "";
  driver.stderr.on("data", (chunk) => (driverLog += chunk));
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, "WebKitWebDriver", DriverTimeoutMs, { intervalMs: 100, ignoreErrors: true });
  const session = await WebDriverSession.create(base, {
    "webkitgtk:browserOptions": { binary: program, args: ["--automation", ...args] },
  });
  await session.setTimeouts({ script: 30000 });
  const started = new Program(session, driver, environment, () => driverLog, [ownKeyring?.daemon, bus.daemon]);
  started.binary = program;
  return started;
}

/**
 * Starts the program itself, with WebKit's remote inspector on a free port, and
 * attaches WebKitWebDriver to that (`--target`). The driver ends its session when a
 * page of the program crashes; `reconnect` then opens a new one on the same program.
 */
export async function startAttachedProgram({ args = [], environment = isolatedEnvironment() } = {}) {
  const bus = await startSessionBus(environment.env);
  environment.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  environment.bus = bus.daemon;
  const inspector = await freePort();
  const child = startHelper(binary, ["--automation", ...args], {
    env: { ...environment.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
    cwd: environment.home,
    stdio: ["ignore", "ignore", "pipe"],
  });
  let log = "";
  child.stderr.on("data", (chunk) => (log += chunk));
  const port = await freePort();
  const driver = startHelper("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1", `--target=127.0.0.1:${inspector}`], {
    env: environment.env,
    stdio: ["ignore", "ignore", "pipe"],
  });
  driver.stderr.on("data", (chunk) => (log += chunk));
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, "WebKitWebDriver", DriverTimeoutMs, { intervalMs: 100, ignoreErrors: true });
  const connect = async () => {
    const session = await waitFor(() => WebDriverSession.create(base, {}), "a driver session on the program", ReadyTimeoutMs, { intervalMs: 200, ignoreErrors: true });
    await session.setTimeouts({ script: 30000 });
    return session;
  };
  const program = new Program(await connect(), driver, environment, () => log, [bus.daemon]);
  program.child = child;
  // The driver lets go of a crashed page's session only once it is used or deleted,
  // and on a slow machine it may learn of the crash only after a new session is open,
  // which it then ends too: a session counts once it has run a script in a page.
  program.reconnect = async () => {
    await waitFor(async () => {
      await program.session.delete().catch(() => undefined);
      program.session = await connect();
      await program.session.execute("return document.readyState;");
      return true;
    }, "a driver session that lasts", ReadyTimeoutMs, { intervalMs: 500, ignoreErrors: true });
  };
  return program;
}

export class Program {
  constructor(session, driver, environment, driverLog, services = []) {
    this.session = session;
    this.driver = driver;
    this.environment = environment;
    this.driverLog = driverLog;
    // The keyring and the bus started for this program, ended after it.
    this.services = services;
    /** The program's own process, when the harness started it rather than the driver. */
    this.child = null;
    /** The binary this program runs. */
    this.binary = binary;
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
        if (readlinkSync(`/proc/${pid}/exe`) !== resolve(this.binary)) continue;
        if (readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(home)) found.push(Number(pid));
      } catch {
        // Gone meanwhile, or not ours to read.
      }
    }
    return found;
  }

  /**
   * The process ids of this program's web processes (one per web view), oldest
   * first: the children of its process that run WebKit's web process.
   */
  webProcesses() {
    const [program] = this.processes();
    const found = [];
    for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        if (Number(fields[1]) !== program || !readlinkSync(`/proc/${pid}/exe`).endsWith("/WebKitWebProcess")) continue;
        found.push({ pid: Number(pid), started: Number(fields[19]) });
      } catch {
        // Gone meanwhile.
      }
    }
    return found.sort((a, b) => a.started - b.started).map((p) => p.pid);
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
    await endHelper(this.driver);
    // A program the harness started itself does not end with the driver's session.
    if (this.child) await endHelper(this.child);
    // The program ends with its driver session; it must be gone before its bus is.
    try {
      await waitFor(() => this.processes().length === 0, "the program to end", ProgramEndTimeoutMs, { intervalMs: 100 });
    } catch {
      for (const pid of this.processes()) {
        try {
          process.kill(pid, "SIGKILL");
        } catch {
          // Gone meanwhile.
        }
      }
    }
    for (const child of this.services) await endHelper(child);
  }
}

/** The variable whose value marks every process a suite starts: its programs and helpers inherit it. */
export const SuiteMarker = "KAVELU_E2E_SUITE";

/**
 * The processes other than this one whose environment holds `SuiteMarker=value`, as
 * `{ pid, name }`: whatever a suite started, directly or through a bus or a daemon that
 * forked away, and that is still running.
 */
export function markedProcesses(value) {
  const mark = `${SuiteMarker}=${value}`;
  const found = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    if (Number(pid) === process.pid) continue;
    try {
      if (!readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(mark)) continue;
      const state = readFileSync(`/proc/${pid}/stat`, "latin1").replace(/^.*\) /, "")[0];
      if (state === "Z") continue;
      found.push({ pid: Number(pid), name: readFileSync(`/proc/${pid}/comm`, "latin1").trim() });
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return found;
}

/**
 * The pixels of a box of a PNG (window coordinates, rounded inwards to whole pixels)
 * as ImageMagick reads them: `{ width, height, at(x, y) }`, `at` giving [r, g, b].
 */
export function pixelsOf(file, box) {
  const left = Math.ceil(box.left);
  const top = Math.ceil(box.top);
  const width = Math.max(1, Math.floor(box.right ?? box.left + box.width) - left);
  const height = Math.max(1, Math.floor(box.bottom ?? box.top + box.height) - top);
  const data = execFileSync("convert", [file, "-crop", `${width}x${height}+${left}+${top}`, "+repage", "-depth", "8", "rgb:-"]);
  return {
    width,
    height,
    at: (x, y) => {
      const i = (y * width + x) * 3;
      return [data[i], data[i + 1], data[i + 2]];
    },
  };
}

/** How many pixels of `pixels` lie within `tolerance` (summed over r, g, b) of `colour`. */
export function countNear(pixels, colour, tolerance) {
  let count = 0;
  for (let y = 0; y < pixels.height; y++) {
    for (let x = 0; x < pixels.width; x++) {
      const [r, g, b] = pixels.at(x, y);
      if (Math.abs(r - colour[0]) + Math.abs(g - colour[1]) + Math.abs(b - colour[2]) <= tolerance) count++;
    }
  }
  return count;
}

/** A CSS colour the page computed ("rgb(…)" or "rgba(…)") as [r, g, b]. */
export function rgbOf(text) {
  const parts = /rgba?\(([^)]+)\)/.exec(text)?.[1].split(",").map((part) => Number.parseFloat(part));
  if (!parts || parts.length < 3) throw new Error(`not a computed colour: ${text}`);
  return parts.slice(0, 3);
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
 * Closes the program's last window as the writer closes it and waits for the program to end.
 * The web view writes its storage then: a program ended through its driver (`close`) loses
 * what the page stored in the last moments, which a later start would have read.
 */
export async function closeLastWindow(app, timeoutMs = ProgramEndTimeoutMs) {
  await app.evaluate(`setTimeout(() => window.__KAVELU__.invoke("close_window", { quitting: false }).catch(() => {}), 50); return true;`);
  await waitFor(() => app.processes().length === 0, "the program's end after its last window closed", timeoutMs);
}

/** Sends one sequence of key actions to the window. */
export const pressKeys = (app, actions) => app.session.performActions([{ type: "key", id: "keyboard", actions }]);

/** The text of the writing view in front, or null while none is shown. */
export const writingText = (app) =>
  app.evaluate(`return document.querySelector(".writing-container:not([hidden]) .ProseMirror")?.textContent ?? null;`);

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

/**
 * Turns autosave off from the status bar's details, so that edits stay unsaved until
 * the test saves them.
 */
export async function autosaveOff(app, timeoutMs = 30000) {
  const waitUntil = (check, what) => waitFor(check, what, timeoutMs, { ignoreErrors: true });
  await clickWhenStill(app, ".details-button", timeoutMs);
  await waitUntil(() => exists(app, ".details-autosave input:checked"), "the autosave switch");
  await clickWhenStill(app, ".details-autosave input", timeoutMs);
  await waitUntil(() => exists(app, ".details-autosave input:not(:checked)"), "autosave off");
  await clickWhenStill(app, ".details-button", timeoutMs);
}

/**
 * A tiny test registry: `test(name, fn)` where fn gets a `context` with `program` to
 * fill in, so that the runner can take a screenshot when the test fails.
 */
export const tests = [];
/**
 * Runs xdotool on the run's display: real X events, as a writer's keys and pointer make them. Gives what it printed.
 * It reads the text to type by the locale, so it runs under a UTF-8 one: with no LANG set, as on a fresh machine,
 * it refuses any letter outside ASCII ("Invalid multi-byte sequence").
 */
export const utf8Environment = { ...process.env, LC_ALL: "C.UTF-8" };
export const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", env: utf8Environment }).trim();

/** The X window of a program's first visible window, once it is mapped. */
export function programWindow(app) {
  const [pid] = app.processes();
  return xdotool("search", "--sync", "--onlyvisible", "--pid", String(pid)).split("\n")[0];
}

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
