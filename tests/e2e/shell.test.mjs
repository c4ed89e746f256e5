// The desktop shell end to end: start-up to `ready`, the request bridge's replies and
// rejections, the hand-over of a second start's files, and the end of a program whose
// web view closed itself.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, runSecondStart, startProgram, test, waitFor } from "./harness.mjs";

test("starts, reports ready and refuses an unknown request kind", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  const metrics = await app.waitForReady();
  assert(typeof metrics.readyMs === "number" && metrics.readyMs > 0, `readyMs: ${JSON.stringify(metrics)}`);

  const ready = await app.request({ type: "ready", extra: [1, { x: null }] });
  assert(typeof ready.ok?.readyMs === "number", `ready reply: ${JSON.stringify(ready)}`);

  const unknown = await app.request({ type: "Open", id: 5 });
  assert(typeof unknown.err === "string", `rejected with plain text: ${JSON.stringify(unknown)}`);
  assert(
    unknown.err.startsWith("invalid args `request` for command `request`: unknown variant `Open`, expected one of `aiSettings`, `configureAi`,"),
    unknown.err,
  );
  assert(unknown.err.endsWith("`screenshotSettings`, `screenshotLog`"), unknown.err);

  const notString = await app.request(7);
  assertEqual(notString, { err: "invalid args `request` for command `request`: invalid type: integer `7`, expected internally tagged enum Request" });

  const closed = await app.request({ type: "publishLongImage", long: {}, id: "x", revision: 0, preset: "long-image" });
  assertEqual(closed, { err: { code: "Localized", message: { key: "backend.closed" } } }, "an engine error reaches the page as its code and message");

  const unknownCommand = await app.invoke("Request", { request: { type: "ready" } });
  assertEqual(unknownCommand, { err: "command Request not found" });

  const title = await app.session.title();
  assertEqual(title, "Kavelu");
});

test("a page without the program's token cannot call commands", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  const refused = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.kavelu.postMessage(JSON.stringify({ token: "guess", kind: "invoke", command: "request", args: '{"request":{"type":"ready"}}' }))
       .then((value) => done({ value }), (error) => done({ thrown: String(error) }));`,
  );
  // The refusal goes back to the sender alone, as its message's own error.
  assertEqual(refused, { thrown: "Error: commands may only be called by the program's own pages" });
  const framed = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const frame = document.createElement("iframe");
     frame.src = "about:blank";
     frame.onload = () => done({ bridge: typeof frame.contentWindow.__KAVELU__ });
     document.body.appendChild(frame);`,
  );
  assertEqual(framed, { bridge: "undefined" }, "frames get no bridge of their own");
});

test("a second start hands its files to the first and ends", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  assertEqual(await app.request({ type: "openedFiles" }), { ok: [] });

  const folder = join(app.home, "documents");
  mkdirSync(join(folder, "sub"), { recursive: true });
  writeFileSync(join(folder, "notes.md"), "# Notes\n");
  writeFileSync(join(folder, "sub", "b.md"), "b\n");
  const second = await runSecondStart(app, ["-x", "notes.md", "missing.md", "sub", join(folder, "sub", "b.md")], folder);
  assertEqual(second.code, 0, `second start's exit status (${second.output})`);

  // The window's own page drains the queue every 500 ms and opens what it finds, so the
  // files reach either this request or the page: as tabs, or as the page's report that
  // they could not be opened. The folder is queued with its closing "/" and opens as
  // the workspace, never as a tab.
  let opened;
  let page;
  for (let attempt = 0; attempt < 50; attempt++) {
    opened = await app.request({ type: "openedFiles" });
    if (opened.ok?.length) break;
    page = await app.evaluate(`return {
      tabs: [...document.querySelectorAll(".tab-button")].map((tab) => tab.title),
      notice: document.querySelector(".notice-error .notice-text")?.textContent ?? "",
    };`);
    // The page opens the queued files one after the other: wait for both tabs.
    if (page.tabs.length >= 2 || page.notice.includes("open")) break;
    await new Promise((done) => setTimeout(done, 100));
  }
  if (opened.ok?.length) {
    assertEqual(opened, { ok: [join(folder, "notes.md"), `${join(folder, "sub")}/`, join(folder, "sub", "b.md")] });
  } else if (page?.tabs.length) {
    assertEqual(page.tabs, [join(folder, "notes.md"), join(folder, "sub", "b.md")], "the page opened the files");
  } else {
    assert(page?.notice.includes("open"), `the files reached neither the queue nor the page: ${JSON.stringify(page)}`);
  }
  assertEqual(await app.request({ type: "openedFiles" }), { ok: [] }, "taken once");
});

// A web view that closes itself (the page's own window.close(); a driver ending its session
// closes the web views it drove the same way) closes its window as the window manager's
// close does, and the program ends with its last window: left up, the program ran on and
// took the next start's files.
test("a page that closes its window closes it as the window manager does, and the program ends with it", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  await app.evaluate(`setTimeout(() => window.close(), 50); return true;`);
  await waitFor(() => app.processes().length === 0, "the program's end with its last window", 20000);
});
