// The import and export dialog in the real program, the way a writer uses it: opened
// from the palette, a Word export to the suggested path named after the first heading
// (read back with python-docx), an HTML import edited in its preview and created as a
// new tab, the exported Word file imported back, and a long export cancelled midway.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, clickElement as click, homeWithDocuments, openPalette, pressKeys as keys, startProgram, test, waitFor } from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 60000;
const Escape = "\uE00C";

const until = (check, what) => waitFor(check, what, TimeoutMs, { intervalMs: 150 });
const dialogShown = (app) => app.evaluate(`return !!document.querySelector(".conversion-dialog");`);
const status = (app) => app.evaluate(`return document.querySelector(".conversion-dialog [role=status]")?.textContent ?? "";`);
const pathField = (app) => app.evaluate(`return document.querySelector(".conversion-dialog input[dir=ltr]")?.value ?? null;`);

/** Clicks the dialog's button with this text. */
async function press(app, text) {
  const index = await until(
    () => app.evaluate(
      `const i = [...document.querySelectorAll(".conversion-dialog .dialog-buttons button")].findIndex((b) => b.textContent === arguments[0] && !b.disabled);
       return i >= 0 ? i + 1 : null;`,
      [text],
    ),
    `the button "${text}"`,
  );
  await click(app, `.conversion-dialog .dialog-buttons button:nth-child(${index})`);
}

/** Picks an option of the dialog's select with this accessible name from the keyboard, as a writer does. */
async function choose(app, label, value) {
  await app.evaluate(
    `[...document.querySelectorAll(".conversion-dialog select")].find((s) => s.getAttribute("aria-label") === arguments[0]).focus();`,
    [label],
  );
  const selected = () => app.evaluate(`return document.activeElement?.value ?? null;`);
  for (let step = 0; step < 8 && (await selected()) !== value; step++) {
    const values = await app.evaluate(`return [...document.activeElement.options].map((o) => o.value);`);
    const key = values.indexOf(value) > values.indexOf(await selected()) ? "\uE015" : "\uE013";
    await keys(app, [{ type: "keyDown", value: key }, { type: "keyUp", value: key }]);
  }
  await until(async () => (await selected()) === value, `${label}: ${value}`);
}

/** Replaces the path field's text by typing. */
async function typePath(app, path) {
  await click(app, ".conversion-dialog input[dir=ltr]");
  await keys(app, [...chord([Keys.Control], "a"), ...typing(path)]);
  await until(async () => (await pathField(app)) === path, "the typed path");
}

async function openDialog(app) {
  await openPalette(app);
  await keys(app, [...typing("Import / Export"), { type: "keyDown", value: Keys.Enter }, { type: "keyUp", value: Keys.Enter }]);
  await until(() => dialogShown(app), "the conversion dialog");
}

test("export, import and cancel through the conversion dialog", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const readme = join(folder, "README.md");
  writeFileSync(readme, "# Field Guide: Birds?\n\nA *first* paragraph.\n\n## Owls\n\n- barn\n- snowy\n");
  const page = join(folder, "page.html");
  writeFileSync(page, "<html><body><h1>Imported page</h1><p>Hello <b>world</b>.</p></body></html>");
  // A long export: a large document (so it opens in the source view) citing one big picture many times.
  // The picture is a whole PNG (27 MiB of noise): one cut short made the export fail, at a
  // moment that raced the cancel. Packing it takes about two seconds, so the export is still
  // running when the writer's click on Cancel arrives (a 3 MiB one was done in half a second).
  execFileSync("convert", ["-size", "3072x3072", "xc:", "+noise", "Random", "-depth", "8", join(folder, "big.png")]);
  const big = join(folder, "big.md");
  writeFileSync(big, "# Big\n\n" + "Filler text of the long document.\n\n".repeat(34000) + "![p](big.png)\n\n".repeat(4000));

  const app = await startProgram({ args: [readme], environment });
  context.programs.push(app);
  await app.waitForReady();
  await until(() => app.evaluate(`return !!document.querySelector(".view-switch button:not([disabled])");`), "the document");

  // Export to Word at the suggested path, named after the first heading made safe.
  await openDialog(app);
  await choose(app, "Export format", "docx");
  const docx = join(folder, "Field Guide Birds.docx");
  await until(async () => (await pathField(app)) === docx, "the suggested Word path");
  await press(app, "Export");
  await until(async () => (await status(app)) === `Conversion complete: ${docx}`, "the finished export in the status line");
  const paragraphs = execFileSync(
    "/usr/bin/python3",
    ["-c", "import sys, docx; print('\\n'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))", docx],
    { encoding: "utf8" },
  );
  assert(paragraphs.includes("Field Guide: Birds?") && paragraphs.includes("A first paragraph."), paragraphs);

  // Import an HTML page, edit its Markdown, create the new document.
  await choose(app, "Import or export", "import");
  await typePath(app, page);
  await press(app, "Read and preview");
  const preview = ".conversion-preview textarea";
  await until(() => app.evaluate(`return document.querySelector(arguments[0])?.value.includes("Imported page") ?? false;`, [preview]), "the Markdown preview");
  await click(app, preview);
  await keys(app, [...chord([Keys.Control], Keys.End), { type: "keyDown", value: Keys.Enter }, { type: "keyUp", value: Keys.Enter }, ...typing("Added in review.")]);
  await press(app, "Create Markdown document");
  await until(async () => !(await dialogShown(app)), "the dialog closed");
  await until(
    () => app.evaluate(`const area = document.querySelector(".document-stack");
      return !!area && area.textContent.includes("Imported page") && area.textContent.includes("Added in review.");`),
    "a new tab holding the reviewed text",
  );
  const tabs = await app.evaluate(`return document.querySelectorAll(".tab-button").length;`);
  assertEqual(tabs, 2, "the import opened a second tab");

  // The Word file just written comes back in; Escape leaves without creating anything.
  await openDialog(app);
  await choose(app, "Import or export", "import");
  await typePath(app, docx);
  await press(app, "Read and preview");
  await until(() => app.evaluate(`return document.querySelector(arguments[0])?.value.includes("Owls") ?? false;`, [preview]), "the Word file's Markdown");
  await keys(app, [{ type: "keyDown", value: Escape }, { type: "keyUp", value: Escape }]);
  await until(async () => !(await dialogShown(app)), "Escape closed the dialog");

  // A long export is cancelled while it runs: the dialog shows the cancelled state and no file is left.
  await keys(app, chord([Keys.Control, Keys.Shift], "p"));
  await until(() => app.evaluate(`return document.activeElement?.tagName === "INPUT" && !!document.activeElement.closest(".dialog");`), "the path dialog");
  await keys(app, [...typing(big), { type: "keyDown", value: Keys.Enter }, { type: "keyUp", value: Keys.Enter }]);
  await until(() => app.evaluate(`return document.querySelector(".document-stack")?.textContent.includes("Filler text") ?? false;`), "the big document");
  await openDialog(app);
  await choose(app, "Export format", "docx");
  await until(async () => (await pathField(app)) === join(folder, "Big.docx"), "the big document's suggested path");
  await press(app, "Export");
  await until(async () => (await status(app)) !== "", "the running job's stage");
  await press(app, "Cancel conversion");
  await until(() => app.evaluate(`return document.querySelector(".conversion-dialog [role=status]")?.dataset.state ?? null;`).then((s) => s === "cancelled"), "the cancelled state");
  const alert = await app.evaluate(`return document.querySelector(".conversion-dialog [role=alert]")?.textContent ?? "";`);
  assertEqual(alert, "Cancelled.");
  assert(!existsSync(join(folder, "Big.docx")), "nothing written");
  assert(!readdirSync(folder).some((name) => name.startsWith(".tmp")), `no temporary file left: ${readdirSync(folder)}`);
});
