// "Copy for…" in the real program, read back from the X clipboard as a pasting editor
// would: Ctrl+Shift+E on a saved document, WeChat chosen and copied offers text/html
// (the fragment) together with the plain-text targets (the document's Markdown), and
// leaves a strip with one button per picture pasted by hand; the dialog opened again
// starts on WeChat; Notion puts the text alone. The desktop's PNG command puts a picture
// on the clipboard as image/png and refuses one past its pixel limit.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, clickWhenStill, exists, homeWithDocuments, pressKeys as keys, startProgram, test, waitFor } from "./harness.mjs";
import { chord, Keys } from "./webdriver.mjs";

const TimeoutMs = 60000;
const until = (check, what) => waitFor(check, what, TimeoutMs, { intervalMs: 150 });

/** What the clipboard offers as `target`, as xclip reads it. */
function clipboard(target = null) {
  const args = ["-selection", "clipboard", ...(target ? ["-t", target] : []), "-o"];
  try {
    return execFileSync("xclip", args, { encoding: "buffer", timeout: 10000, env: process.env });
  } catch {
    return Buffer.alloc(0);
  }
}
const targets = () => clipboard("TARGETS").toString("utf8").split("\n").map((line) => line.trim()).filter(Boolean);

async function openPublish(app) {
  await keys(app, chord([Keys.Control, Keys.Shift], "e"));
  await until(() => exists(app, ".publish-dialog"), "the Copy for… dialog");
  await until(() => exists(app, ".publish-destinations [role=radio][aria-checked=true]"), "a chosen destination");
}

async function copyFor(app, id) {
  await clickWhenStill(app, `.publish-destinations [data-preset="${id}"]`, TimeoutMs);
  await until(() => exists(app, `.publish-destinations [data-preset="${id}"][aria-checked=true]`), `${id} chosen`);
  await until(() => app.evaluate(`return !!document.querySelector(".publish-main:not(:disabled)") && !document.querySelector(".publish-preview[data-busy]");`), `the ${id} preview`);
  await clickWhenStill(app, ".publish-main", TimeoutMs);
  await until(async () => !(await exists(app, ".publish-dialog")), "the dialog closed after the copy");
  await until(() => exists(app, ".publish-strip"), "the publish strip");
}

test("copies for WeChat as HTML with the Markdown as its text and for Notion as text alone", async (context) => {
  const { environment, folder } = homeWithDocuments();
  for (const [name, colour] of [["one.png", "red"], ["two.png", "blue"]]) {
    execFileSync("convert", ["-size", "6x4", `xc:${colour}`, join(folder, name)]);
  }
  const markdown = "# Hello, World!\n\nA paragraph with **bold** words.\n\n![one](one.png)\n\n![two](two.png)\n";
  const readme = join(folder, "README.md");
  writeFileSync(readme, markdown);
  const app = await startProgram({ args: [readme], environment });
  context.programs.push(app);
  await app.waitForReady();
  await until(() => app.evaluate(`return !!document.querySelector(".view-switch button:not([disabled])");`), "the document");

  await openPublish(app);
  // The preview page runs sandboxed with no permissions at all.
  await until(() => app.evaluate(`return document.querySelector(".publish-preview iframe")?.getAttribute("sandbox") === "";`), "the sandboxed preview frame");
  await copyFor(app, "wechat");

  const offered = await until(() => {
    const list = targets();
    return list.includes("text/html") ? list : null;
  }, "the copy on the clipboard");
  assert(offered.includes("UTF8_STRING"), `the plain-text target is offered with the HTML: ${offered.join(", ")}`);
  assert(offered.includes("text/plain;charset=utf-8"), `text/plain;charset=utf-8 is offered: ${offered.join(", ")}`);
  const html = clipboard("text/html").toString("utf8");
  assert(html.startsWith('<meta charset="utf-8">'), `the fragment starts with its charset: ${html.slice(0, 80)}`);
  assert(html.includes("Hello, World!") && html.includes("data-kavelu"), `the WeChat fragment holds the article: ${html.slice(0, 200)}`);
  assert(!html.includes("<script"), "no script in the fragment");
  assertEqual(clipboard().toString("utf8"), markdown, "the plain text is the document's Markdown");

  // WeChat pastes pictures one by one: a button for each, numbered in order.
  const labels = await until(
    () => app.evaluate(`const b = [...document.querySelectorAll(".publish-strip-image")]; return b.length ? b.map((e) => e.getAttribute("aria-label")) : null;`),
    "the picture buttons",
  );
  assertEqual(labels.join("|"), "Copy image 1|Copy image 2", "one button per stepped picture");

  // The picture button reads the picture through the engine's clipboardImage request
  // and puts it on the clipboard.
  await clickWhenStill(app, ".publish-strip-image", TimeoutMs);
  await until(() => targets().includes("image/png"), "the picture copied");
  const size = execFileSync("identify", ["-format", "%wx%h", "png:-"], { input: clipboard("image/png"), encoding: "utf8" });
  assertEqual(size, "6x4", "the clipboard's picture is the document's first picture");
  await until(() => exists(app, ".publish-strip-image[data-done]"), "the first picture marked copied");

  // What the picture buttons hand to the desktop: PNG bytes put on the clipboard as a picture,
  // and a picture past the clipboard's pixel limit refused by its header.
  const png = execFileSync("convert", ["-size", "3x5", "xc:green", "png:-"]).toString("base64");
  const put = (body) => app.evaluate(`return __KAVELU__.invokeBody("clipboard_write_png", arguments[0]).then(() => "ok", (e) => JSON.stringify(e));`, [body]);
  assertEqual(await put(png), "ok", "a PNG from the page goes on the clipboard");
  await until(() => targets().includes("image/png"), "the picture on the clipboard");
  assertEqual(execFileSync("identify", ["-format", "%wx%h", "png:-"], { input: clipboard("image/png"), encoding: "utf8" }), "3x5", "the clipboard's picture");
  const huge = Buffer.from(png, "base64");
  huge.writeUInt32BE(8193, 16);
  huge.writeUInt32BE(4096, 20);
  assert((await put(huge.toString("base64"))).includes("backend.imagePixels"), "a picture of more than 33,554,432 pixels is refused");

  // The dialog opens again on the destination this document was last copied for.
  await openPublish(app);
  assert(await exists(app, '.publish-destinations [data-preset="wechat"][aria-checked=true]'), "the remembered destination is chosen");
  await copyFor(app, "notion");
  const notion = await until(() => {
    const list = targets();
    return list.length && !list.includes("text/html") ? list : null;
  }, "the Notion copy on the clipboard");
  assert(notion.includes("UTF8_STRING"), `Notion's copy is text: ${notion.join(", ")}`);
  const text = clipboard().toString("utf8");
  // The Markdown the engine writes for Notion (its own escapes), pictures as their numbered marks.
  assert(/^# Hello, World/.test(text) && text.includes("**bold**") && text.includes("Image 1"), `Notion takes the Markdown: ${text}`);
});
