// Copy, paste and drop in the writing view end to end, through the X clipboard and a
// real drag from another program: two paragraphs written with "_" emphasis copied and
// pasted in a new place save as their exact bytes; hostile HTML another program put on
// the clipboard saves as its words only and runs nothing; a 5,001-line plain paste
// lands whole; a JSON file dragged in from a file manager becomes a code block.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { assert, assertEqual, isolatedEnvironment, pressKeys as keys, sleep, startHelper, startProgram, test, waitFor } from "./harness.mjs";
import { chord, Keys } from "./webdriver.mjs";

const TimeoutMs = 30000;
const here = dirname(fileURLToPath(import.meta.url));

/** Opens a document of `text` in the writing view; answers the program and the file's path. */
async function openDocument(context, name, text) {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "documents");
  mkdirSync(folder, { recursive: true });
  const path = join(folder, name);
  writeFileSync(path, text);
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitFor(() => app.evaluate(`return !!document.querySelector(".writing-container:not([hidden]) .ProseMirror p");`), "the document in the writing view", TimeoutMs);
  return { app, path, folder };
}

/** Puts the DOM selection over the writing view's top-level paragraphs `from` to `to` (by index), or the caret at the end of one. */
async function selectParagraphs(app, from, to = null) {
  await app.evaluate(
    `const editor = document.querySelector(".writing-container .ProseMirror");
     const blocks = [...editor.children];
     editor.focus();
     const selection = window.getSelection();
     const range = document.createRange();
     if (arguments[1] === null) {
       range.selectNodeContents(blocks[arguments[0]]);
       range.collapse(false);
     } else {
       range.setStart(blocks[arguments[0]], 0);
       range.setEnd(blocks[arguments[1]], blocks[arguments[1]].childNodes.length);
     }
     selection.removeAllRanges();
     selection.addRange(range);`,
    [from, to],
  );
  await waitFor(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror");`), "the caret in the writing view", TimeoutMs);
  // The editor reads a selection change on its own timer.
  await sleep(150);
}

/** The types the X clipboard's owner offers now. */
const clipboardTypes = () =>
  execFileSync("xclip", ["-o", "-selection", "clipboard", "-t", "TARGETS"], { encoding: "utf8", timeout: 5000, stdio: ["ignore", "pipe", "ignore"] }).split("\n");

/**
 * Owns the X clipboard with `bytes` of one type until stopped, as another program
 * would; resolves once the clipboard offers that type (xclip takes the selection only
 * after it has started and read its input, which a busy machine makes late).
 */
async function clipboardOwner(type, bytes) {
  const owner = startHelper("xclip", ["-quiet", "-selection", "clipboard", "-t", type, "-i"], { stdio: ["pipe", "ignore", "ignore"] });
  owner.stdin.end(bytes);
  try {
    await waitFor(() => clipboardTypes().includes(type), `the clipboard offering ${type}`, TimeoutMs, { ignoreErrors: true });
  } catch (error) {
    await stop(owner);
    throw error;
  }
  return owner;
}

async function stop(child) {
  if (child.exitCode !== null) return;
  child.kill("SIGTERM");
  await new Promise((done) => {
    child.once("exit", done);
    setTimeout(done, 2000);
  });
}

const saved = async (app, path, expected, what) => {
  await keys(app, chord([Keys.Control], "s"));
  await waitFor(() => readFileSync(path, "utf8") === expected, what, TimeoutMs);
};

test("copies two paragraphs written with _ emphasis and pastes them in a new place as their exact bytes", async (context) => {
  const text = "A _first_ paragraph with __strong__ words.\n\nA *second* one, with `code`.\n\nEnd.\n";
  const { app, path } = await openDocument(context, "copy.md", text);
  await selectParagraphs(app, 0, 1);
  await keys(app, chord([Keys.Control], "c"));
  const copied = () => execFileSync("xclip", ["-o", "-selection", "clipboard", "-t", "UTF8_STRING"], { encoding: "utf8", timeout: 5000, stdio: ["ignore", "pipe", "ignore"] });
  await waitFor(async () => /first.*\n\n.*second/s.test(copied()), "the copied paragraphs on the clipboard", TimeoutMs, { ignoreErrors: true });
  await selectParagraphs(app, 2);
  await keys(app, [{ type: "keyDown", value: Keys.Enter }, { type: "keyUp", value: Keys.Enter }]);
  await keys(app, chord([Keys.Control], "v"));
  await waitFor(() => app.evaluate(`return document.querySelector(".writing-container .ProseMirror").children.length === 5;`), "the pasted paragraphs", TimeoutMs);
  await saved(app, path, `${text}\nA _first_ paragraph with __strong__ words.\n\nA *second* one, with \`code\`.\n`, "the pasted paragraphs' own bytes in the file");
});

test("pastes hostile HTML from another program as its words only, running nothing", async (context) => {
  const { app, path } = await openDocument(context, "hostile.md", "Start.\n");
  const hostile =
    '<meta charset="utf-8"><p>Safe <b onclick="window.__pwned=1">words</b><script>window.__pwned=2</script>' +
    '<img src="x" onerror="window.__pwned=3" alt=""> <a href="javascript:window.__pwned=4">here</a>' +
    '<iframe src="javascript:parent.__pwned=5"></iframe><svg onload="window.__pwned=6"></svg></p>';
  const owner = await clipboardOwner("text/html", hostile);
  try {
    await selectParagraphs(app, 0);
    await keys(app, [{ type: "keyDown", value: Keys.Enter }, { type: "keyUp", value: Keys.Enter }]);
    await keys(app, chord([Keys.Control], "v"));
    await waitFor(() => app.evaluate(`return document.querySelector(".writing-container .ProseMirror").textContent.includes("Safe words here");`), "the pasted words", TimeoutMs);
  } finally {
    await stop(owner);
  }
  // Whatever the page did with the paste has had time to run.
  await sleep(500);
  await app.evaluate(`for (const a of document.querySelectorAll(".writing-container a")) a.click();`);
  assertEqual(await app.evaluate(`return window.__pwned ?? null;`), null, "nothing of the paste ran");
  assertEqual(await app.evaluate(`return document.querySelectorAll(".writing-container iframe, .writing-container svg[onload], .writing-container [onclick], .writing-container [onerror]").length;`), 0, "no hostile element in the view");
  await saved(app, path, "Start.\n\nSafe **words** here\n", "the hostile paste's words only in the file");
});

test("takes a 5,001-line plain paste from the X clipboard whole", async (context) => {
  const { app, path } = await openDocument(context, "long.md", "Top.\n");
  const lines = Array.from({ length: 5001 }, (_, i) => `line ${i + 1}`);
  const owner = await clipboardOwner("UTF8_STRING", lines.join("\n"));
  try {
    await selectParagraphs(app, 0);
    await keys(app, [{ type: "keyDown", value: Keys.Enter }, { type: "keyUp", value: Keys.Enter }]);
    await keys(app, chord([Keys.Control, Keys.Shift], "v"));
    await waitFor(() => app.evaluate(`return document.querySelector(".writing-container .ProseMirror").children.length === 5002;`), "5,001 pasted lines", TimeoutMs);
  } finally {
    await stop(owner);
  }
  await saved(app, path, `Top.\n\n${lines.join("\n\n")}\n`, "every pasted line in the file");
});

test("makes a JSON file dragged in from another program a code block", async (context) => {
  const { app, path, folder } = await openDocument(context, "drop.md", "Intro.\n");
  const json = join(folder, "data file.json");
  writeFileSync(json, '{\n  "name": "kavelu",\n  "size": 3\n}\n');
  // Where the text's end is on the screen: the window's origin and the page's point below the paragraph.
  const windows = JSON.parse(execFileSync("/usr/bin/python3", [join(here, "x11.py"), "windows"], { encoding: "utf8" }));
  const main = windows.filter((w) => w.mapped && !w.override).sort((a, b) => b.width * b.height - a.width * a.height)[0];
  assert(main, "the program's window on the screen");
  const point = await app.evaluate(
    `const scroller = document.querySelector(".writing-scroll");
     const last = document.querySelector(".writing-container .ProseMirror").lastElementChild.getBoundingClientRect();
     const box = scroller.getBoundingClientRect();
     const ratio = window.devicePixelRatio || 1;
     return { x: Math.round((box.left + box.width / 2) * ratio), y: Math.round(Math.min(last.bottom + 40, box.bottom - 20) * ratio) };`,
  );
  execFileSync("/usr/bin/python3", [join(here, "drag_files.py"), String(main.x + point.x), String(main.y + point.y), json], { timeout: 30000 });
  await waitFor(() => app.evaluate(`return !!document.querySelector('.drop-bar [data-drop-action="code"]:not(:disabled)');`), "the drop bar's Code block button", TimeoutMs);
  const label = await app.evaluate(`return document.querySelector(".drop-bar-label").textContent;`);
  assert(label.includes("data file.json"), `the bar names the file (got ${JSON.stringify(label)})`);
  const button = await app.session.findElement('.drop-bar [data-drop-action="code"]');
  await app.session.performActions([{
    type: "pointer",
    id: "mouse",
    parameters: { pointerType: "mouse" },
    actions: [{ type: "pointerMove", origin: button, x: 0, y: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }],
  }]);
  await waitFor(() => app.evaluate(`return !!document.querySelector(".writing-container pre, .writing-container .code-block");`), "the code block", TimeoutMs);
  await saved(app, path, 'Intro.\n\n```json\n{\n  "name": "kavelu",\n  "size": 3\n}\n```\n', "the JSON file as a code block in the file");
  await app.screenshot("clipboard-drop");
});

test("puts a cited JPEG on the X clipboard as the PNG the engine converted it to", async (context) => {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "documents");
  mkdirSync(folder, { recursive: true });
  execFileSync("convert", ["-size", "45x27", "gradient:orange-purple", join(folder, "photo.jpg")]);
  const path = join(folder, "pictures.md");
  writeFileSync(path, "A picture: ![photo](photo.jpg)\n");
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  const opened = await app.request({ type: "open", path });
  assert(typeof opened.ok?.id === "string", JSON.stringify(opened));
  // As the publish strip's picture button does: ask for the PNG, then hand its bytes
  // to the clipboard command as a raw body.
  const copied = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const bridge = window.__KAVELU__;
     bridge.invoke("request", { request: { type: "clipboardImage", id: arguments[0], src: "photo.jpg" } })
       .then((png) => bridge.invokeBody("clipboard_write_png", png).then((written) => done({ png, written })))
       .catch((err) => done({ err }));`,
    [opened.ok.id],
  );
  assert(typeof copied.png === "string", JSON.stringify(copied).slice(0, 300));
  assertEqual(copied.written, null, "the clipboard command answers null");
  const targets = execFileSync("xclip", ["-selection", "clipboard", "-t", "TARGETS", "-o"], { encoding: "utf8", timeout: 10000 });
  assert(targets.split("\n").includes("image/png"), `the clipboard offers image/png (got ${JSON.stringify(targets)})`);
  const pasted = execFileSync("xclip", ["-selection", "clipboard", "-t", "image/png", "-o"], { timeout: 10000 });
  assert(Buffer.from(copied.png, "base64").equals(pasted), "the clipboard hands over the very PNG bytes");
  const size = execFileSync("identify", ["-format", "%w %h %m", "png:-"], { input: pasted, encoding: "utf8" });
  assertEqual(size, "45 27 PNG");
  // A body that is no PNG is the decoder's refusal, JSON arguments instead of bytes
  // are refused as no clipboard picture, and both leave the clipboard as it was.
  const refused = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__KAVELU__.invokeBody("clipboard_write_png", btoa("not a picture, only words, more of them than a picture's header would take")).then((ok) => done({ ok }), (err) => done({ err }));`,
  );
  assertEqual(JSON.stringify(refused.err), JSON.stringify({ code: "Invalid", message: "invalid signature" }), JSON.stringify(refused));
  const json = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__KAVELU__.invoke("clipboard_write_png", {}).then((ok) => done({ ok }), (err) => done({ err }));`,
  );
  assertEqual(json.err?.message?.labels?.subject, "backend.clipboard", JSON.stringify(json));
  const again = execFileSync("xclip", ["-selection", "clipboard", "-t", "image/png", "-o"], { timeout: 10000 });
  assert(again.equals(pasted), "the earlier picture is still on the clipboard");
});
