// The import and export dialog in the real program, the way a writer uses it: opened
// from the palette, a Word export to the suggested path named after the first heading
// (read back with python-docx), an HTML import edited in its preview and created as a
// new tab, the exported Word file imported back, and a long export cancelled midway;
// then a book's chapter with formulas, a picture beside the chapter, links to Chinese
// headings and a table, exported to PDF, HTML and Word and read back where its glyphs,
// pictures and links stand.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assert, assertEqual, clickElement as click, homeWithDocuments, openPalette, pressKeys as keys, startProgram, test, waitFor } from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const here = new URL(".", import.meta.url).pathname;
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

// The words of a PDF with their boxes (top-left origin, y downwards), from poppler.
function wordBoxes(pdf) {
  const boxes = execFileSync("pdftotext", ["-bbox", pdf, "-"], { encoding: "utf8" });
  return [...boxes.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({
    x0: +m[1], y0: +m[2], x1: +m[3], y1: +m[4], text: m[5],
  }));
}

/**
 * Where a formula's parts stand in a printed page: the superscript above its base's
 * baseline, the subscript below, both parts of the fraction there, numerator over
 * denominator, and each row of the aligned block on a line of its own.
 */
function checkFormulaLayout(pdf, what) {
  const words = wordBoxes(pdf);
  const after = (text, from) => words.findIndex((w, i) => i > from && w.text === text);
  const x = after("x", words.findIndex((w) => w.text === "Inline"));
  assert(x > 0, `${what}: the inline formula's x: ${JSON.stringify(words.slice(0, 40))}`);
  const [base, square] = [words[x], words[x + 1]];
  assert(square?.text === "2" && square.y1 < base.y1 - 1, `${what}: the 2 stands above x's baseline: ${JSON.stringify([base, square])}`);
  const y = after("y", x);
  const one = words[y + 1];
  assert(one?.text === "1" && one.y1 > words[y].y1 + 1, `${what}: the 1 stands below y's baseline: ${JSON.stringify([words[y], one])}`);
  const numerator = after("a", y);
  const denominator = after("b", numerator);
  assert(numerator > 0 && denominator > 0, `${what}: both parts of the fraction: ${JSON.stringify(words)}`);
  assert(words[numerator].y1 <= words[denominator].y0 + 1, `${what}: a over b: ${JSON.stringify([words[numerator], words[denominator]])}`);
  const rows = words.filter((w) => w.text === "d" || w.text === "f");
  assert(rows.length === 2 && rows[1].y0 >= rows[0].y1 - 1, `${what}: two rows of the aligned block: ${JSON.stringify(rows)}`);
  // A table of ordinary words keeps each word whole.
  for (const word of ["Duration", "weeks", "Wednesday"]) assert(words.some((w) => w.text === word), `${what}: "${word}" whole`);
}

test("a book's chapter exports as the writing view draws it", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const book = join(folder, "book");
  mkdirSync(join(book, "chapter"), { recursive: true });
  mkdirSync(join(book, "img"), { recursive: true });
  execFileSync("git", ["init", "-q", book]);
  execFileSync("convert", ["-size", "120x80", "xc:#3070c0", join(book, "img", "p.png")]);
  const chapter = join(book, "chapter", "doc.md");
  writeFileSync(
    chapter,
    [
      "# 公式",
      "",
      "- [基础](#基础)",
      "- [表格](#表格)",
      "",
      "## 基础",
      "",
      "Inline $x^2+y_1$ here.",
      "",
      "$$\\frac{a}{b}=c^2$$",
      "",
      "$$",
      "\\begin{aligned}",
      "d &= e + 1 \\\\",
      "f &= \\sqrt{g}",
      "\\end{aligned}",
      "$$",
      "",
      "![beside](../img/p.png)",
      "",
      "## 表格",
      "",
      "| Duration | Unit | Day | Note | Note | Note | Note |",
      "|---|---|---|---|---|---|---|",
      "| 3 | weeks | Wednesday | a long note of words | a long note of words | a long note of words | a long note of words |",
      "",
    ].join("\n"),
  );
  const app = await startProgram({ args: [chapter], environment });
  context.programs.push(app);
  await app.waitForReady();
  await until(() => app.evaluate(`return !!document.querySelector(".view-switch button:not([disabled])");`), "the document");

  const exportAs = async (format, name) => {
    await openDialog(app);
    await choose(app, "Export format", format);
    const path = join(book, "chapter", name);
    await typePath(app, path);
    await press(app, "Export");
    await until(async () => (await status(app)) === `Conversion complete: ${path}`, `the ${format} export`);
    const warnings = await app.evaluate(`return [...document.querySelectorAll(".conversion-dialog [role=alert], .conversion-dialog .conversion-warnings li")].map((e) => e.textContent);`);
    assertEqual(warnings.join(" | "), "", `no warnings for the ${format} export`);
    await keys(app, [{ type: "keyDown", value: Escape }, { type: "keyUp", value: Escape }]);
    await until(async () => !(await dialogShown(app)), "the dialog closed");
    return path;
  };

  // The PDF: the formulas' glyphs where the writing view puts them, the picture beside
  // the chapter, the links to the Chinese headings.
  const pdf = await exportAs("pdf", "chapter.pdf");
  checkFormulaLayout(pdf, "PDF");
  const images = execFileSync("pdfimages", ["-list", pdf], { encoding: "utf8" }).trim().split("\n").slice(2);
  assertEqual(images.length, 1, "the picture beside the chapter is in the PDF");
  const links = execFileSync(
    "/usr/bin/python3",
    ["-c", "import sys, pypdf; print(sum(1 for p in pypdf.PdfReader(sys.argv[1]).pages for a in (p.get('/Annots') or []) if a.get_object().get('/Dest')))", pdf],
    { encoding: "utf8" },
  );
  assertEqual(links.trim(), "2", "both links to the Chinese headings");

  // The HTML, as Chromium prints it: the same layout, its title the first heading.
  const html = await exportAs("html", "chapter.html");
  assert(readFileSync(html, "utf8").includes("<title>公式</title>"), "the page's title");
  const profile = mkdtempSync(join(tmpdir(), "kavelu-chromium-"));
  const printed = join(book, "chapter", "chromium.pdf");
  try {
    const sandbox = process.getuid?.() === 0 ? ["--no-sandbox"] : [];
    execFileSync("chromium", ["--headless", ...sandbox, "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`, "--no-pdf-header-footer",
      `--print-to-pdf=${printed}`, `file://${html}`], { stdio: "ignore" });
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
  checkFormulaLayout(printed, "Chromium's print of the HTML");

  // Word: the picture, and each row of the aligned block a line of its TeX.
  const docx = await exportAs("docx", "chapter.docx");
  const read = JSON.parse(execFileSync("/usr/bin/python3", [join(here, "../exports/peers/docx_body.py"), docx], { encoding: "utf8" }));
  assertEqual(read.title, "公式");
  assert(read.blocks.some((b) => b.pictures?.length === 1), "the picture in the Word file");
  assert(read.blocks.some((b) => b.text === "\\begin{aligned}\nd &= e + 1 \\\\\nf &= \\sqrt{g}\n\\end{aligned}"), JSON.stringify(read.blocks.map((b) => b.text)));
});
