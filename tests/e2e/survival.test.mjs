// The program keeps going: thousands of mixed calls between a page and the engine while
// the engine talks to the same window and the driver runs scripts in it; the three
// moments that once took the whole program down; a window whose web process is killed
// comes back with its unsaved work and leaves the other windows alone; and a program
// that is killed offers that work again at its next start.
import { closeSync, openSync, readFileSync, writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";
import {
  assert, assertEqual, autosaveOff, clickElement as click, exists, homeWithDocuments, pressKeys as keys, startAttachedProgram, startProgram, test, waitFor,
} from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const Escape = "\uE00C";
const Enter = "\uE007";
const Tab = "\uE004";

const waitUntil = (check, what, timeoutMs = TimeoutMs) => waitFor(check, what, timeoutMs, { ignoreErrors: true });
const press = (key) => [{ type: "keyDown", value: key }, { type: "keyUp", value: key }];
const sourceText = (app) =>
  app.evaluate(`const content = document.querySelector(".source-pane .cm-content");
    return content ? [...content.querySelectorAll(".cm-line")].map((line) => line.textContent).join("\\n") : null;`);
const activeTab = (app) => app.evaluate(`return document.querySelector(".tab-button[aria-selected=true]")?.title ?? null;`);

// The program is still the process it started as, and its page still gets answers.
async function assertAnswering(app, pid, what) {
  assertEqual(app.processes(), [pid], `${what}: the program's process`);
  const ready = await app.request({ type: "ready" });
  assert(typeof ready.ok?.readyMs === "number", `${what}: the program answers: ${JSON.stringify(ready)}`);
}

async function startWith(context, environment, files) {
  const app = await startProgram({ args: files, environment });
  context.programs.push(app);
  await app.waitForReady();
  return { app, pid: app.processes()[0] };
}

async function showSource(app) {
  await waitUntil(() => app.evaluate(`return !!document.querySelector(".view-switch button:not([disabled])");`), "the mode buttons");
  await app.evaluate(`document.querySelectorAll(".view-switch button")[2].click();`);
  await waitUntil(() => exists(app, ".source-pane:not([hidden]) .cm-content"), "the source view shown");
}

async function caretInSource(app) {
  await click(app, ".source-pane .cm-content");
  await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(".cm-content");`), "the caret in the source view");
}

// The page's loop: each round sends 24 calls at once, in six kinds: small replies,
// replies of a megabyte, refusals, events the engine sends back, searches whose hits
// come as channel messages, and engine errors. Its tally lands in `window.__survival`.
const CallLoop = `
  const [rounds, folder] = arguments;
  const K = window.__KAVELU__;
  const r = (request) => K.invoke("request", { request });
  const tally = { calls: 0, ok: 0, refused: 0, megabytes: 0, events: 0, channel: 0 };
  window.__survival = null;
  K.listen("survival", () => tally.events++);
  (async () => {
    // A chunk of this text is 262,144 UTF-16 units, a little over a megabyte as JSON.
    const text = "漢".repeat(180000) + "\\u001b".repeat(82144);
    const big = await r({ type: "openUntitled", text });
    await r({ type: "workspace", path: folder });
    const query = { pattern: "needle", regex: false, caseSensitive: false, wholeWord: false };
    const one = (i) => {
      tally.calls++;
      switch (i % 6) {
        case 0: return r({ type: "ready" }).then(() => tally.ok++);
        case 1: return r({ type: "chunk", id: big.id, from: 0, length: 262144 }).then((c) => { if (c.text.length === 262144) tally.megabytes++; });
        case 2: return r({ type: "noSuchKind" }).then(() => { throw new Error("an unknown kind was taken"); }, () => tally.refused++);
        case 3: return K.shell("event.emit_to", { target: K.label, event: "survival", payload: { i } }).then(() => tally.ok++);
        case 4: {
          const channel = K.channel(() => tally.channel++);
          return K.invoke("search", { id: "s" + i, query, channel: channel.id }).then(() => tally.ok++).finally(() => channel.close());
        }
        default: return r({ type: "chunk", id: "no-such-document", from: 0, length: 1 }).then(() => { throw new Error("a chunk of nothing"); }, () => tally.refused++);
      }
    };
    for (let round = 0; round < rounds; round++) await Promise.all(Array.from({ length: 24 }, (_, j) => one(round * 24 + j)));
    window.__survival = { done: true, ...tally };
  })().catch((error) => { window.__survival = { done: true, failed: String(error && error.stack || error) }; });
  return true;`;

test("thousands of mixed calls, with events, channel messages, driver scripts, a tab switch and a save, leave the program answering", async (context) => {
  const { environment, folder } = homeWithDocuments();
  for (let i = 0; i < 60; i++) writeFileSync(join(folder, `note-${i}.md`), `# Note ${i}\n\nA needle here.\n`.repeat(5));
  const first = join(folder, "first.md");
  const second = join(folder, "second.md");
  writeFileSync(first, "# First\n\nOne.\n");
  writeFileSync(second, "# Second\n\nTwo.\n");
  const { app, pid } = await startWith(context, environment, [first, second]);
  await waitUntil(() => app.evaluate(`return document.querySelectorAll(".tab-button").length === 2;`), "both tabs");
  await showSource(app);

  const rounds = 200;
  await app.evaluate(CallLoop, [rounds, folder]);
  let scripts = 0;
  let switched = false;
  let saved = false;
  const deadline = Date.now() + 100000;
  for (;;) {
    const tally = await app.evaluate("return window.__survival;");
    scripts++;
    if (tally?.done) {
      assert(!tally.failed, `the page's loop: ${tally.failed}`);
      assertEqual(tally.calls, rounds * 24, "every call made");
      assertEqual(tally.megabytes, rounds * 4, "every megabyte reply whole");
      assertEqual(tally.refused, rounds * 8, "every refusal");
      assertEqual(tally.ok, rounds * 12, "every small reply");
      assertEqual(tally.events, rounds * 4, "every event the engine sent back");
      assert(tally.channel >= rounds * 4, `the search hits as channel messages: ${tally.channel}`);
      break;
    }
    assert(Date.now() < deadline, `the loop did not end: ${JSON.stringify(tally)}`);
    if (!switched && scripts > 5) {
      await keys(app, chord([Keys.Control], Tab));
      await waitUntil(async () => (await activeTab(app))?.endsWith("first.md"), "the first tab in front");
      switched = true;
    } else if (switched && !saved) {
      await showSource(app);
      await caretInSource(app);
      await keys(app, [...chord([Keys.Control], Keys.End), ...typing(" saved"), ...chord([Keys.Control], "s")]);
      await waitUntil(() => readFileSync(first, "utf8") === "# First\n\nOne.\n saved", "the save during the loop");
      saved = true;
    }
  }
  assert(switched && saved, "the tab switch and the save ran during the loop");
  assert(scripts > 10, `the driver's scripts ran during the loop: ${scripts}`);
  await assertAnswering(app, pid, "after the loop");
});

test("Ctrl+End in a freshly opened 50 MiB file", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "huge.md");
  const line = "Fifty mebibytes of a plain document, one line after another, to the end.\n";
  const block = line.repeat(Math.ceil((1 << 20) / line.length));
  const fd = openSync(path, "w");
  for (let i = 0; i < 50; i++) writeSync(fd, block);
  closeSync(fd);
  const { app, pid } = await startWith(context, environment, [path]);
  await waitUntil(async () => (await sourceText(app))?.includes("Fifty mebibytes"), "the file's first lines", 90000);
  await caretInSource(app);
  await keys(app, chord([Keys.Control], Keys.End));
  // A document this long is shown a stretch at a time: the caret goes to the end of the stretch.
  await waitUntil(
    () => app.evaluate(`const lines = document.querySelectorAll(".source-pane .cm-line");
      return lines.length > 0 && lines[lines.length - 1].classList.contains("cm-activeLine");`),
    "the caret on the stretch's last line",
    90000,
  );
  await assertAnswering(app, pid, "after Ctrl+End");
});

test("Replace all, Escape, a click in the text and Ctrl+Z in a 40 KB README", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "README.md");
  const section = (i) => `## Section ${i}\n\nThe widget reads its settings, and the widget writes its log.\n\n- a widget item\n- another item\n\n`;
  let text = "# Widget\n\n";
  for (let i = 0; text.length < 40000; i++) text += section(i);
  writeFileSync(path, text);
  const { app, pid } = await startWith(context, environment, [path]);
  await showSource(app);
  await waitUntil(async () => (await sourceText(app))?.includes("Section 0"), "the README");
  await caretInSource(app);
  await keys(app, chord([Keys.Control], "h"));
  await waitUntil(() => app.evaluate(`return document.activeElement?.closest(".find-panel") !== null;`), "the find box");
  await keys(app, [...typing("widget"), ...press(Enter)]);
  await waitUntil(() => exists(app, ".find-replacement"), "the replacement row");
  await click(app, ".find-replacement");
  await keys(app, [...typing("gadget"), ...chord([Keys.Control], Enter)]);
  await waitUntil(async () => !(await sourceText(app))?.includes("widget"), "every widget replaced");
  await keys(app, press(Escape));
  await waitUntil(async () => !(await exists(app, ".find-panel")), "the find box closed");
  await caretInSource(app);
  await keys(app, chord([Keys.Control], "z"));
  await waitUntil(async () => (await sourceText(app))?.includes("a widget item"), "the replacements undone");
  await assertAnswering(app, pid, "after the undo");
});

test("switching tabs right after Ctrl+S in a small Chinese file", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const chinese = join(folder, "笔记.md");
  const other = join(folder, "other.md");
  writeFileSync(chinese, "# 笔记\n\n今天天气很好。\n");
  writeFileSync(other, "# Other\n");
  const { app, pid } = await startWith(context, environment, [other, chinese]);
  await waitUntil(async () => (await activeTab(app))?.endsWith("笔记.md"), "the Chinese file in front");
  await showSource(app);
  await waitUntil(async () => (await sourceText(app))?.includes("今天天气很好"), "the Chinese text");
  await caretInSource(app);
  await keys(app, [...chord([Keys.Control], Keys.End), ...typing("我们去散步。"), ...chord([Keys.Control], "s"), ...chord([Keys.Control], Tab)]);
  await waitUntil(async () => (await activeTab(app))?.endsWith("other.md"), "the other tab in front");
  await waitUntil(() => readFileSync(chinese, "utf8") === "# 笔记\n\n今天天气很好。\n我们去散步。", "the saved Chinese file");
  await keys(app, chord([Keys.Control], Tab));
  await waitUntil(async () => (await activeTab(app))?.endsWith("笔记.md"), "the Chinese file in front again");
  await assertAnswering(app, pid, "after the tab switches");
});

const handles = (app) => app.session.send("GET", "/window/handles");
const switchTo = (app, handle) => app.session.send("POST", "/window", { handle });
const labelOf = (app) => app.evaluate("return window.__KAVELU__ ? window.__KAVELU__.label : null;");

// The text of a document as the engine holds it, asked from the current page.
async function engineText(app, id) {
  const chunk = await app.request({ type: "chunk", id, from: 0, length: 262144 });
  return chunk.ok?.text ?? null;
}

// Switches the driver to the window whose page has this label.
async function switchToLabel(app, label) {
  await waitUntil(async () => {
    for (const handle of await handles(app)) {
      await switchTo(app, handle);
      if ((await labelOf(app)) === label) return true;
    }
    return false;
  }, `the window ${label}`);
}

test("a killed web process brings its window back with its unsaved work, and a killed program offers it at the next start", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "draft.md");
  const original = "# Draft\n\nFirst line.\n";
  writeFileSync(path, original);
  // The driver ends its session when a page crashes: it is attached to the program, so
  // that a new session can look at the window that comes back.
  const app = await startAttachedProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  const [pid] = app.processes();
  await showSource(app);
  await waitUntil(async () => (await sourceText(app))?.includes("First line."), "the draft");
  await autosaveOff(app, TimeoutMs);
  await caretInSource(app);
  await keys(app, [...chord([Keys.Control], Keys.End), ...typing("Unsaved words.")]);
  const edited = original + "Unsaved words.";
  const id = await app.evaluate(`return document.querySelector("[data-tab]").dataset.tab;`);
  await waitUntil(async () => (await engineText(app, id)) === edited, "the edit in the engine");
  // The window's snapshot, saved every second, names the tab and its caret.
  await waitUntil(async () => (await app.request({ type: "windowSession" })).ok?.tabs?.[0]?.recoveryId === id, "the window's snapshot");

  const [mainProcess] = app.webProcesses();
  const other = (await app.invoke("new_window")).ok;
  await waitUntil(() => app.webProcesses().length === 2, "the second window's web process");
  const otherProcess = app.webProcesses()[1];
  await switchToLabel(app, other);
  await waitUntil(() => exists(app, "[data-testid=shell]"), "the second window's page");

  process.kill(mainProcess, "SIGKILL");
  await waitUntil(() => !app.webProcesses().includes(mainProcess), "the killed web process gone");
  await app.reconnect();
  // While the page loads again the driver may still end a session for the crash (or for
  // a page busy loading on a slow machine): a new one is opened until the page answers.
  await waitUntil(async () => {
    try {
      for (const handle of await handles(app)) {
        await switchTo(app, handle);
        if ((await labelOf(app)) === "main") return await exists(app, '[data-notice="page-reloaded"]');
      }
      return false;
    } catch (error) {
      if (/invalid session id/.test(String(error))) await app.reconnect();
      throw error;
    }
  }, "the reloaded page's notice", 60000);
  await showSource(app);
  await waitUntil(async () => (await sourceText(app)) === edited, "the unsaved text back in the window");
  assertEqual(await app.evaluate(`return document.querySelectorAll(".tab-button").length;`), 1, "one tab, no second copy");
  assert(await exists(app, ".saved-state[data-unsaved]"), "the document still unsaved");
  assertEqual(readFileSync(path, "utf8"), original, "nothing saved the writer did not save");
  const caret = await app.evaluate(`return document.querySelector(".source-pane .cm-activeLine")?.textContent ?? null;`);
  assertEqual(caret, "Unsaved words.", "the caret on the line it was on");
  await app.screenshot("survival-reloaded-window");

  // The other window was not touched: the same web process and page, still answering.
  assert(app.webProcesses().includes(otherProcess), "the other window's web process lives on");
  await switchToLabel(app, other);
  assertEqual(await exists(app, '[data-notice="page-reloaded"]'), false, "no notice in the other window");
  await assertAnswering(app, pid, "after the web process was killed");

  // The program itself dies: the next start offers the unsaved text.
  process.kill(pid, "SIGKILL");
  await waitUntil(() => app.processes().length === 0, "the killed program gone");
  await app.close();
  const again = await startProgram({ environment });
  context.programs.push(again);
  await again.waitForReady();
  const recoveries = (await again.request({ type: "recoveries" })).ok ?? [];
  assert(recoveries.some((recovery) => recovery.id === id), `the draft offered for recovery: ${JSON.stringify(recoveries)}`);
  const recovered = await again.request({ type: "recover", id });
  assert(recovered.ok?.id === id, `the recovery opens: ${JSON.stringify(recovered)}`);
  assertEqual(await engineText(again, id), edited, "the recovered text");
});
