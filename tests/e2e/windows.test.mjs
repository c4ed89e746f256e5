// Editor windows in the real program: new windows and closing them, the saved
// windows coming back at the next start, a window moved under a window manager
// reopening where it was left, the close button asking the page first,
// menus drawn by GTK, revealing a file through the file manager's D-Bus interface, and
// a first window that fits a screen smaller than its default size.
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { artifacts, assert, assertEqual, isolatedEnvironment, sleep, startHelper, startProgram, test, waitFor } from "./harness.mjs";

const here = new URL(".", import.meta.url).pathname;
const WindowLabel = /^window-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function x11(...args) {
  return execFileSync("/usr/bin/python3", [join(here, "x11.py"), ...args], { encoding: "utf8" });
}

const handles = (app) => app.session.send("GET", "/window/handles");
const switchTo = (app, handle) => app.session.send("POST", "/window", { handle });

const waitUntil = (check, what, timeoutMs = 15000) =>
  waitFor(check, what, timeoutMs, { intervalMs: 100, ignoreErrors: true });

// Switches the driver to the window whose page has this label.
async function switchToLabel(app, label) {
  return waitUntil(async () => {
    for (const handle of await handles(app)) {
      await switchTo(app, handle);
      const own = await app.evaluate("return window.__KAVELU__ ? window.__KAVELU__.label : null;");
      if (own === label) return handle;
    }
    return undefined;
  }, `the window ${label}`);
}

// The shell answers a page's messages in the order sent: once one round trip is back,
// whatever the page told it before (that it answers close requests) has been taken.
const shellBarrier = (app) => shell(app, "window.geometry");

// Calls a shell function of the current page; `{ ok }` or `{ err }`.
function shell(app, fn, args = {}) {
  return app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__KAVELU__.shell(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
    [fn, args],
  );
}

// Starts a command a moment after the script returns, without waiting for its answer:
// the window may be gone by then.
function fireInvoke(app, command, args) {
  return app.evaluate(
    "const [command, args] = arguments; setTimeout(() => window.__KAVELU__.invoke(command, args).catch(() => {}), 50); return true;",
    [command, args],
  );
}

const tab = (key) => ({ key, name: `${key}.md`, mode: "source", location: {} });

test("new_window opens a second window and close_window closes it", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  const [main] = await handles(app);
  const first = await app.invoke("new_window");
  const second = await app.invoke("new_window");
  assert(WindowLabel.test(first.ok) && WindowLabel.test(second.ok), `labels: ${JSON.stringify([first, second])}`);
  assert(first.ok !== second.ok, "two labels");
  await waitUntil(async () => (await handles(app)).length === 3, "three windows");

  await switchToLabel(app, first.ok);
  await waitUntil(() => app.evaluate("return typeof window.__KAVELU__ === 'object';"), "the new window's bridge");
  // The page stores its snapshot once a second, so by now the window may have one;
  // either way it holds nothing the new window took over.
  const fresh = await app.request({ type: "windowSession" });
  assert(
    fresh.ok === null || (fresh.ok.tabs.length === 0 && fresh.ok.workspace === null && fresh.ok.active === ""),
    `a new window starts without a session: ${JSON.stringify(fresh)}`,
  );
  await fireInvoke(app, "close_window", { quitting: false });
  await waitUntil(async () => (await handles(app)).length === 2, "the closed window to go");

  await switchTo(app, main);
  const refused = await app.invoke("close_window", {});
  assertEqual(refused, { err: "invalid args `quitting` for command `close_window`: command close_window missing required key quitting" });
  assertEqual((await handles(app)).length, 2);
});

test("the saved windows come back at the next start", async (context) => {
  const environment = isolatedEnvironment();
  const app = await startProgram({ environment });
  context.programs.push(app);
  await app.waitForReady();
  const label = (await app.invoke("new_window")).ok;
  await switchToLabel(app, label);
  // Quitting: each window closes with `quitting`, and the program ends with the last.
  await fireInvoke(app, "close_window", { quitting: true });
  const [main] = await waitUntil(async () => {
    const left = await handles(app);
    return left.length === 1 ? left : undefined;
  }, "one window left");
  await switchTo(app, main);
  // Before the rows below are written: the program stores its windows as it quits.
  const running = app.processes();
  assertEqual(running.length, 1, "the program's process");
  await fireInvoke(app, "close_window", { quitting: true });
  await waitUntil(() => app.processes().length === 0, "the program to end with its last window");
  await app.close();
  context.programs.length = 0;

  // The sessions as the pages would have left them, written while nothing runs.
  const database = join(environment.env.XDG_DATA_HOME, "ai.kavelu.markdown", "kavelu.sqlite3");
  const rows = [
    ["main", { id: "main", workspace: null, tabs: [], active: "", width: 1000, height: 640, x: null, y: null }],
    [label, { id: label, workspace: null, tabs: [{ ...tab("a"), path: null, recoveryId: null }], active: "a", width: 700, height: 500, x: 120, y: 90 }],
  ];
  for (const [id, value] of rows) {
    execFileSync("sqlite3", [database, `INSERT OR REPLACE INTO window_sessions VALUES('${id}', '${JSON.stringify(value)}')`]);
  }

  rmSync(environment.env.KAVELU_STARTUP_METRICS, { force: true });
  const again = await startProgram({ environment });
  context.programs.push(again);
  await again.waitForReady();
  await waitUntil(async () => (await handles(again)).length === 2, "the restored window beside main");
  await switchToLabel(again, label);
  const geometry = await shell(again, "window.geometry");
  assertEqual(geometry.ok, { id: label, width: 700, height: 500, x: 120, y: 90 }, "restored size and place");
  await switchToLabel(again, "main");
  const mainGeometry = await waitUntil(async () => {
    const answer = await shell(again, "window.geometry");
    return answer.ok.width === 1000 ? answer.ok : undefined;
  }, "main's saved size");
  assertEqual({ width: mainGeometry.width, height: mainGeometry.height }, { width: 1000, height: 640 }, "main's size");
});

test("a window moved and closed under a window manager opens again where it was left", async (context) => {
  const environment = isolatedEnvironment();
  const manager = startHelper("openbox", ["--sm-disable"], { env: environment.env, stdio: "ignore" });
  const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", env: environment.env });
  try {
    // The window is to be managed from its first map, and xdotool asks the manager what it supports.
    await waitUntil(() => x11("wm").trim() === "Openbox", "openbox managing the screen");
    const app = await startProgram({ environment });
    context.programs.push(app);
    await app.waitForReady();
    const main = await waitUntil(() => xdotool("search", "--onlyvisible", "--name", "^Kavelu$").trim().split("\n")[0], "the main window on screen");
    xdotool("windowmove", main, "230", "170");
    const moved = await waitUntil(async () => {
      const { ok } = await shell(app, "window.geometry");
      return ok && ok.x === 230 && ok.y === 170 ? ok : undefined;
    }, "the window at its new place");
    // The page records its window once a second: the place it keeps is the one the shell measures.
    await waitUntil(async () => {
      const { ok } = await app.request({ type: "windowSession" });
      return ok && ok.x === moved.x && ok.y === moved.y;
    }, "the moved place in the window's saved session");
    // Closed as a writer closes it, through the window manager (Alt+F4): the last window keeps its session.
    xdotool("windowactivate", "--sync", main);
    xdotool("key", "alt+F4");
    await waitUntil(() => app.processes().length === 0, "the program to end with its window");
    await app.close();
    context.programs.length = 0;

    const again = await startProgram({ environment });
    context.programs.push(again);
    await again.waitForReady();
    const back = await waitUntil(async () => {
      const { ok } = await shell(again, "window.geometry");
      return ok && ok.x === moved.x && ok.y === moved.y ? ok : undefined;
    }, `the window back at ${moved.x}, ${moved.y}`);
    assertEqual({ width: back.width, height: back.height }, { width: moved.width, height: moved.height }, "the same size");
    await again.screenshot("windows-restored-place");
  } finally {
    manager.kill();
  }
});

test("the close button asks a page that listens for close requests, and closes any other", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  const mappedWindows = () => JSON.parse(x11("windows")).filter((w) => w.mapped && !w.override).map((w) => w.id);
  const before = mappedWindows();
  const label = (await app.invoke("new_window")).ok;
  const added = await waitUntil(() => mappedWindows().find((id) => !before.includes(id)), "the new window on screen");
  // The window's own close flow may close it as soon as it is asked (nothing in it is
  // unsaved), so the asking is reported to the main window, which stays.
  await switchToLabel(app, "main");
  await app.evaluate(
    `window.__closeAsked = 0;
     window.__KAVELU__.listen("e2e:close-asked", () => { window.__closeAsked += 1; });
     return true;`,
  );
  await switchToLabel(app, label);
  // Listening is what tells the shell that the page answers close requests itself.
  await app.evaluate(
    `window.__stopListening = window.__KAVELU__.listen("kavelu:close-requested", () => {
       window.__KAVELU__.shell("event.emit_to", { target: "main", event: "e2e:close-asked", payload: null });
     });
     return true;`,
  );
  await shellBarrier(app);
  x11("close", String(added));
  await switchToLabel(app, "main");
  await waitUntil(() => app.evaluate("return window.__closeAsked === 1;"), "the page to be asked");
  if ((await handles(app)).length === 2) await switchToLabel(app, label).catch(() => undefined);

  // The page's own close flow may already have closed a window with nothing unsaved;
  // if it has not, a page that no longer listens is closed through the engine.
  if ((await handles(app)).length === 2) {
    await app.evaluate("window.__stopListening(); return true;").catch(() => undefined);
    await shellBarrier(app).catch(() => undefined);
    if ((await handles(app)).length === 2) x11("close", String(added));
  }
  await waitUntil(async () => (await handles(app)).length === 1, "the window to close");
});

test("a context menu is drawn by GTK and answers the chosen item", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  assert(JSON.parse(x11("windows")).some((w) => w.mapped && !w.override), "the main window is on screen");
  x11("pointer", "200", "200");
  const before = JSON.parse(x11("windows")).filter((w) => w.mapped && w.override).length;
  const items = [
    { kind: "item", id: "context.cut", text: "Cut", enabled: false, accelerator: "CmdOrCtrl+X" },
    { kind: "item", id: "context.copy", text: "Copy", enabled: true, accelerator: "CmdOrCtrl+C" },
    { kind: "separator" },
    { kind: "submenu", id: "context.more", text: "More", items: [{ kind: "item", id: "context.deep", text: "Deep", enabled: true }] },
  ];
  await app.evaluate(
    `window.__menu = "pending";
     window.__KAVELU__.shell("menu.popup", { id: "context", items: arguments[0] }).then((id) => { window.__menu = id; }, (e) => { window.__menu = "failed: " + e; });
     return true;`,
    [items],
  );
  await waitUntil(() => JSON.parse(x11("windows")).filter((w) => w.mapped && w.override).length > before, "the menu on screen");
  mkdirSync(artifacts, { recursive: true });
  execFileSync("import", ["-window", "root", join(artifacts, "windows-context-menu.png")]);
  // Down skips the disabled first row; Return chooses "Copy".
  x11("keys", "Down", "Return");
  await waitUntil(async () => (await app.evaluate("return window.__menu;")) !== "pending", "the menu's answer");
  assertEqual(await app.evaluate("return window.__menu;"), "context.copy");

  // Dismissed without a choice: null. A malformed description is refused at once.
  await app.evaluate(
    `window.__menu = "pending";
     window.__KAVELU__.shell("menu.popup", { id: "context", items: arguments[0] }).then((id) => { window.__menu = id; });
     return true;`,
    [items],
  );
  await waitUntil(() => JSON.parse(x11("windows")).filter((w) => w.mapped && w.override).length > before, "the second menu");
  x11("keys", "Escape");
  await waitUntil(async () => (await app.evaluate("return window.__menu;")) !== "pending", "the dismissal");
  assertEqual(await app.evaluate("return window.__menu;"), null);
  assertEqual(await shell(app, "menu.popup", { items: [{ kind: "bogus" }] }), { err: "the menu could not be shown" });
});

test("the open dialog chooses several files at once when asked, one otherwise", async (context) => {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "pictures");
  mkdirSync(folder, { recursive: true });
  for (const name of ["a.png", "b.png", "c.png", "notes.txt"]) writeFileSync(join(folder, name), "x");
  const app = await startProgram({ environment });
  context.programs.push(app);
  await app.waitForReady();
  const dialogs = () => JSON.parse(x11("windows")).filter((w) => w.mapped && !w.override).length;
  const choose = async (args, keys) => {
    const before = dialogs();
    await app.evaluate(
      `window.__chosen = "pending";
       window.__KAVELU__.shell("dialog.open", arguments[0]).then((paths) => { window.__chosen = paths; }, (e) => { window.__chosen = "failed: " + e; });
       return true;`,
      [{ directory: false, suggested: join(folder, "a.png"), filters: [{ name: "Image", extensions: ["png"] }], ...args }],
    );
    await waitUntil(() => dialogs() > before, "the open dialog on screen", 30000);
    await sleep(1000);
    for (const key of keys) {
      if (Array.isArray(key)) x11("chord", ...key);
      else x11("keys", key);
      await sleep(300);
    }
    await waitUntil(async () => (await app.evaluate("return window.__chosen;")) !== "pending", "the dialog's answer", 30000);
    return app.evaluate("return window.__chosen;");
  };
  // All the pictures the filter shows, in the folder's order; the text file is not among them.
  assertEqual(await choose({ multiple: true }, [["Control_L", "a"], "Return"]), ["a", "b", "c"].map((name) => join(folder, `${name}.png`)));
  assertEqual(await choose({ multiple: true }, ["Escape"]), []);
  // Without `multiple` the same keys choose the one picture it started on.
  assertEqual(await choose({}, [["Control_L", "a"], "Return"]), join(folder, "a.png"));
});

test("revealing a file asks the file manager over D-Bus to show it", async (context) => {
  const environment = isolatedEnvironment();
  const app = await startProgram({ environment });
  context.programs.push(app);
  await app.waitForReady();
  const file = join(environment.home, "shown file.md");
  writeFileSync(file, "# shown\n");
  const monitor = startHelper("dbus-monitor", ["--address", app.env.DBUS_SESSION_BUS_ADDRESS, "interface='org.freedesktop.FileManager1'"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  let seen = "";
  monitor.stdout.on("data", (chunk) => (seen += chunk));
  try {
    // dbus-monitor loses its own name on the bus once it has become a monitor.
    await waitUntil(() => seen.includes("member=NameLost"), "the monitor listening");
    assertEqual(await app.request({ type: "revealPath", path: file }), { ok: null });
    assertEqual(await app.request({ type: "revealPath", path: environment.home }), { ok: null });
    await waitUntil(async () => seen.includes("ShowFolders"), "the calls on the bus");
    assert(seen.includes("member=ShowItems") && seen.includes("file://" + encodeURI(file).replace(/%20/g, "%20")), `ShowItems of the file in: ${seen}`);
    assert(seen.includes("member=ShowFolders") && seen.includes(`"file://${environment.home}"`), `ShowFolders of the folder in: ${seen}`);
    const missing = await app.request({ type: "revealPath", path: join(environment.home, "gone.md") });
    assertEqual(missing.err.message.key, "backend.pathMissing");
    const refused = await app.request({ type: "openExternal", url: "file:///etc/passwd" });
    assertEqual(refused.err.message.key, "backend.linkRefused");
  } finally {
    monitor.kill("SIGTERM");
  }
});

/** Starts an X server of the test's own with one screen of `size` and gives its display. */
function startScreen(size) {
  const server = startHelper("Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", `${size}x24`], { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  let written = "";
  server.stdio[3].on("data", (chunk) => (written += chunk));
  return waitUntil(() => (/^\d+\n/.test(written) ? `:${written.trim()}` : undefined), `an X server with a ${size} screen`);
}

test("the first window fits a screen smaller than its default size, the notice's close button and the immersive toggle on it, in either interface", async (context) => {
  // Without a window manager nothing else keeps the window on its screen.
  const environment = isolatedEnvironment({ markdownApp: false });
  environment.env.DISPLAY = await startScreen("1280x720");
  const app = await startProgram({ environment });
  context.programs.push(app);
  await app.waitForReady();
  // The offer to become the default application stands at the window's top, with its ×.
  await waitUntil(() => app.evaluate(`return !!document.querySelector(".notice .notice-dismiss");`), "the default application's notice");
  for (const language of ["en", "ar"]) {
    const settings = { ...(await app.request({ type: "settings" })).ok, language };
    await app.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__KAVELU__.shell("event.emit", { event: "kavelu:settings", payload: { sender: "e2e", settings: arguments[0] } }).then(done, done);`,
      [settings],
    );
    await waitUntil(() => app.evaluate(`return document.documentElement.lang === arguments[0];`, [language]), `the ${language} interface`);
    const seen = await app.evaluate(`
      const box = (selector) => { const r = document.querySelector(selector).getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
      return { screen: [screen.width, screen.height], window: [outerWidth, outerHeight], close: box(".notice .notice-dismiss"), toggle: box(".immersive-toggle") };`);
    const [width, height] = seen.screen;
    const within = (r) => r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
    assert(seen.window[0] <= width && seen.window[1] <= height && within(seen.close) && within(seen.toggle), `on the ${width}×${height} screen in ${language}: ${JSON.stringify(seen)}`);
    await app.screenshot(`windows-small-screen-${language}`);
  }
});
