// Rich blocks end to end: a document holding a table, formulas, a diagram, code, footnotes,
// tasks, alerts and a picture of its own opens in the writing view drawn as a page; hostile
// formulas, diagram labels and picture sources run nothing; a click on a task's box and a
// save change only that box in the file. A diagram above the pane that is drawn again
// taller leaves the lines on screen where they were. Leaving a formula that ends the
// document puts the caret on the gap after it, and no second caret blinks in the text.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";
import { artifacts, assert, assertEqual, clickElement, grayPixels, homeWithDocuments, isolatedEnvironment, pressKeys, root, sleep, startHelper, startProgram, test, waitFor } from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const here = dirname(fileURLToPath(import.meta.url));
const x11 = (...args) => execFileSync("/usr/bin/python3", [join(here, "x11.py"), ...args], { encoding: "utf8" });
const menusOnScreen = () => JSON.parse(x11("windows")).filter((w) => w.mapped && w.override).length;

/** A right click on the element; resolves once the system's menu is on screen. */
async function rightClick(app, selector) {
  await app.evaluate(`document.querySelector(arguments[0]).scrollIntoView({ block: "center" });`, [selector]);
  const before = menusOnScreen();
  const element = await app.session.findElement(selector);
  await app.session.performActions([
    { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", origin: element, x: 0, y: 0 }, { type: "pointerDown", button: 2 }, { type: "pointerUp", button: 2 }] },
  ]);
  await waitFor(() => menusOnScreen() > before, "the picture's menu on screen", TimeoutMs);
}

/** What the X clipboard offers as `target`; empty when it offers nothing. */
function clipboard(target) {
  try {
    return execFileSync("xclip", ["-selection", "clipboard", "-t", target, "-o"], { timeout: 10000 });
  } catch {
    return Buffer.alloc(0);
  }
}
const FIXTURE = join(root, "tests/fixtures/richblocks/everything.md");

// Each line tries to run a script its own way; none may set the flag.
const HOSTILE = `
## Hostile

A link in a formula $\\href{javascript:window.__pwned='href'}{x}$ and $\\url{javascript:window.__pwned='url'}$ and $\\htmlData{x=y}{z}$.

\`\`\`mermaid
graph LR
  A["<img src=x onerror=window.__pwned='label'>"] --> B["<script>window.__pwned='script'</script>"]
  click A callback "tip"
  click B "javascript:window.__pwned='click'"
\`\`\`

![bad](javascript:window.__pwned='img') ![plain](http://127.0.0.1:9/a.png)
`;

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

/** A real 6 × 4 RGB PNG: signature, header, compressed rows, end. */
function png() {
  const chunk = (kind, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(kind, "latin1"), data]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(body));
    return Buffer.concat([head, body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(6, 0);
  header.writeUInt32BE(4, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.concat(Array.from({ length: 4 }, (_, y) => Buffer.from([0, ...Array.from({ length: 18 }, (_, x) => (x * 40 + y * 60) % 256)])));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}

test("draws every rich block of a document, runs nothing hostile, and a task click saves only that box", async (context) => {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "documents");
  mkdirSync(join(folder, "pictures"), { recursive: true });
  const path = join(folder, "everything.md");
  copyFileSync(FIXTURE, path);
  writeFileSync(path, readFileSync(path, "utf8") + HOSTILE);
  writeFileSync(join(folder, "pictures/dot.png"), png());
  const original = readFileSync(path, "utf8");

  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  const editor = `document.querySelector(".writing-container:not([hidden]) .ProseMirror")`;
  await waitFor(() => app.evaluate(`return !!${editor}?.querySelector("table");`), "the table drawn as a table", TimeoutMs);

  const drawn = {
    "formula in a line": `.math-inline .katex`,
    "formula block": `.rendered-block[data-kind="math"][data-state="ready"] .katex-display`,
    "diagram": `.rendered-block[data-kind="mermaid"][data-state="ready"] svg`,
    "coloured code": `pre [class*="tok-"]`,
    "footnote number": `sup.footnote-ref[data-number="1"]`,
    "note alert": `blockquote[data-alert="note"] .alert-title`,
    "warning alert": `blockquote[data-alert="warning"]`,
    "task": `li[data-item-type="task"][data-checked="false"] input[type="checkbox"]`,
    "contents": `.rendered-block[data-kind="toc"] nav.toc a[href="#measurements"]`,
  };
  for (const [what, selector] of Object.entries(drawn)) {
    await waitFor(() => app.evaluate(`return !!${editor}.querySelector(arguments[0]);`, [selector]), what, TimeoutMs);
  }
  await waitFor(
    () => app.evaluate(`const img = ${editor}.querySelector('img[alt="A dot"]'); return !!img && img.complete && img.naturalWidth === 6 && img.src.startsWith("data:image/png");`),
    "the document's own picture, from the engine",
    TimeoutMs,
  );
  // Code in a line is set as a code block is: the code face, on the code ground.
  const faces = JSON.parse(await app.evaluate(`
    const ground = document.body.appendChild(document.createElement("div"));
    ground.style.background = "var(--code-bg)";
    const code = ${editor}.querySelector("td code"), style = getComputedStyle(code);
    const looks = { face: style.fontFamily, ground: style.backgroundColor, blockFace: getComputedStyle(${editor}.querySelector("pre")).fontFamily, codeGround: getComputedStyle(ground).backgroundColor };
    ground.remove();
    return JSON.stringify(looks);`));
  assertEqual(faces.face, faces.blockFace, "the face of code in a line");
  assertEqual(faces.ground, faces.codeGround, "the ground of code in a line");
  const numbers = await app.evaluate(`return [...${editor}.querySelectorAll("sup.footnote-ref")].map((s) => s.dataset.number);`);
  assertEqual(JSON.stringify(numbers), JSON.stringify(["1", "2", "1"]), "the footnote numbers");
  const cells = await app.evaluate(`return [...${editor}.querySelectorAll("table tr")].map((tr) => [...tr.children].map((c) => c.textContent.trim()).join("|"));`);
  assertEqual(cells[0], "Sample|Mass (g)|Note", "the header row");

  // Nothing hostile ran or stays able to run.
  await waitFor(() => app.evaluate(`return ${editor}.querySelectorAll('.rendered-block[data-kind="mermaid"][data-state]:not([data-state="loading"])').length === 2;`), "both diagrams drawn or refused", TimeoutMs);
  const hostile = await app.evaluate(`
    const root = ${editor};
    const risky = [...root.querySelectorAll("script, iframe, foreignObject, [onerror], [onclick], [onload]")].length;
    const links = [...root.querySelectorAll("a[href], a")].map((a) => a.getAttribute("href") || a.getAttribute("xlink:href") || "").filter((h) => /^\\s*javascript:/i.test(h)).length;
    const loaded = [...root.querySelectorAll("img")].filter((img) => /javascript:|^http:/i.test(img.getAttribute("src") || "")).length;
    return JSON.stringify({ flag: window.__pwned ?? null, risky, links, loaded });`);
  assertEqual(hostile, JSON.stringify({ flag: null, risky: 0, links: 0, loaded: 0 }), "what hostile text left");

  await app.evaluate(`document.querySelector(".writing-container:not([hidden]) .writing-scroll").scrollTop = 0;`);
  await app.screenshot("writing-rich-blocks-top");

  // A real click on the first task's box, then the save key.
  const box = await app.session.findElement(`.writing-container .ProseMirror li[data-item-type="task"][data-checked="false"] input`);
  await app.session.send("POST", `/element/${Object.values(box)[0]}/click`, {});
  await waitFor(() => app.evaluate(`return !!${editor}.querySelector('li[data-item-type="task"][data-checked="true"]:first-child');`), "the box ticked", TimeoutMs);
  await app.session.performActions([{ type: "key", id: "keyboard", actions: chord([Keys.Control], "s") }]);
  const expected = original.replace("- [ ] weigh the samples", "- [x] weigh the samples");
  assert(expected !== original, "the fixture holds the open task");
  await waitFor(() => readFileSync(path, "utf8") === expected, "the saved bytes: only [ ] became [x]", TimeoutMs);
  await app.screenshot("writing-rich-blocks");

  // A right click on the picture: its own rows come first. The first, "Copy image",
  // puts the drawn picture on the clipboard as a 6 × 4 PNG.
  const picture = `.writing-container .ProseMirror img[alt="A dot"]`;
  await rightClick(app, picture);
  x11("keys", "Down", "Return");
  await waitFor(() => clipboard("TARGETS").toString("utf8").split("\n").includes("image/png"), "a picture on the clipboard", TimeoutMs);
  const copied = clipboard("image/png");
  assertEqual(copied.subarray(1, 4).toString("latin1"), "PNG", "the clipboard holds a PNG");
  assertEqual([copied.readUInt32BE(16), copied.readUInt32BE(20)].join("x"), "6x4", "the copied picture's size");
  // The second, "Edit image…", opens the image dialog on that picture.
  await rightClick(app, picture);
  x11("keys", "Down", "Down", "Return");
  await waitFor(() => app.evaluate(`return document.querySelector(".image-dialog input")?.value ?? null;`), "the image dialog", TimeoutMs);
  assertEqual(await app.evaluate(`return document.querySelector(".image-dialog input").value;`), "pictures/dot.png", "the dialog edits the picture");
  // The third, the reveal row, asks the file manager over D-Bus to show the picture's file.
  x11("keys", "Escape");
  await waitFor(async () => !(await app.evaluate(`return !!document.querySelector(".image-dialog");`)), "the dialog closed", TimeoutMs);
  const monitor = startHelper("dbus-monitor", ["--address", app.env.DBUS_SESSION_BUS_ADDRESS, "interface='org.freedesktop.FileManager1'"], { stdio: ["ignore", "pipe", "ignore"] });
  let seen = "";
  monitor.stdout.on("data", (chunk) => (seen += chunk));
  try {
    await new Promise((done) => setTimeout(done, 500));
    await rightClick(app, picture);
    x11("keys", "Down", "Down", "Down", "Return");
    await waitFor(() => seen.includes("member=ShowItems"), "the file manager asked", TimeoutMs);
    assert(seen.includes(`file://${join(folder, "pictures/dot.png")}`), `ShowItems of the picture in: ${seen}`);
  } finally {
    monitor.kill("SIGTERM");
  }
  assertEqual(readFileSync(path, "utf8"), expected, "the menu changed nothing in the file");
});

test("a diagram above the pane that takes a new height keeps the page in place", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "diagram.md");
  const paragraphs = Array.from({ length: 60 }, (_, i) => `Paragraph ${i + 1} after the diagram.`).join("\n\n");
  writeFileSync(path, `# Diagram\n\n\`\`\`mermaid\ngraph TD\n  A[Start] --> B[Middle]\n\`\`\`\n\n${paragraphs}\n`);
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  const pictureHeight = `return document.querySelector(".writing-container .rendered-block[data-kind=mermaid][data-state=ready] svg")?.getBoundingClientRect().height ?? 0;`;
  const drawn = await waitFor(() => app.evaluate(pictureHeight), "the diagram drawn", TimeoutMs);
  // The caret in the last paragraph, the diagram far above the pane.
  await app.evaluate(`const pane = document.querySelector(".writing-container .writing-scroll"); pane.scrollTop = pane.scrollHeight;`);
  await clickElement(app, ".writing-container .ProseMirror > p:last-of-type");
  // The top line in view: the first paragraph below the pane's top, and where it stands.
  const topLine = `
    const top = document.querySelector(".writing-container .writing-scroll").getBoundingClientRect().top;
    const p = [...document.querySelectorAll(".writing-container .ProseMirror > p")].find((p) => p.getBoundingClientRect().top >= top);
    return p ? { text: p.textContent, top: p.getBoundingClientRect().top } : null;`;
  await pressKeys(app, chord([Keys.Control], "h"));
  await waitFor(() => app.evaluate(`return !!document.querySelector(".writing-container .find-replacement");`), "the replacement row", TimeoutMs);
  await pressKeys(app, typing("B[Middle]"));
  await clickElement(app, ".writing-container .find-replacement");
  await pressKeys(app, typing("B[Middle] --> C[Third] --> D[Fourth] --> E[Fifth]"));
  const before = await app.evaluate(topLine);
  assert(before && before.text !== "Diagram", `a paragraph at the top of the pane: ${JSON.stringify(before)}`);
  // "Replace all", the replacement row's last button: the diagram gets three more boxes, drawn after a short settle.
  await app.evaluate(`[...[...document.querySelectorAll(".writing-container .find-panel .find-row")].at(-1).querySelectorAll("button")].at(-1).click();`);
  await waitFor(async () => (await app.evaluate(pictureHeight)) > drawn + 100, "the diagram drawn again, taller", TimeoutMs);
  const after = await app.evaluate(topLine);
  assertEqual(after.text, before.text, "the same line at the top of the pane");
  assert(Math.abs(after.top - before.top) <= 1, `the top line stayed where it was: ${before.top} then ${after.top}`);
});

test("leaving a formula that ends the document leaves one caret: the gap after it, none in the text above", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "formula.md");
  writeFileSync(path, "# Formula\n\nText before the formula.\n\n$$\na + b\n$$\n");
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitFor(() => app.evaluate(`return !!document.querySelector(".writing-container .rendered-block[data-kind=math][data-state=ready] .katex");`), "the formula drawn", TimeoutMs);
  await clickElement(app, ".writing-container .rendered-block[data-kind=math] .rendered-preview");
  await waitFor(() => app.evaluate(`return !!document.querySelector(".writing-container .rendered-block[data-open]");`), "the formula open for editing", TimeoutMs);
  await pressKeys(app, [...typing(" + c"), { type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }]);
  await waitFor(() => app.evaluate(`return !!document.querySelector(".writing-container .ProseMirror-gapcursor") && !document.querySelector(".writing-container .rendered-block[data-open]");`), "the caret on the gap after the formula", TimeoutMs);
  await waitFor(() => app.evaluate(`return document.querySelector(".writing-container .rendered-block[data-kind=math] .katex")?.textContent.includes("c") ?? false;`), "the formula drawn again", TimeoutMs);
  await sleep(500);
  // A caret blinks: on the screen itself, over more than one blink, nothing may change but the gap's own line.
  const boxes = await app.evaluate(`
    const box = (element) => { const r = element.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    const gap = document.querySelector(".writing-container .ProseMirror-gapcursor");
    const line = box(gap);
    return { editor: box(document.querySelector(".writing-container .ProseMirror")), gap: { ...line, top: line.top - 6, bottom: line.bottom + 6, right: line.left + 30 } };`);
  const [window] = JSON.parse(x11("windows")).filter((w) => w.mapped && !w.override && w.width > 300);
  mkdirSync(artifacts, { recursive: true });
  const region = { left: window.x + boxes.editor.left, top: window.y + boxes.editor.top, width: boxes.editor.right - boxes.editor.left, height: Math.min(400, boxes.editor.bottom - boxes.editor.top) };
  const frames = [];
  for (let shot = 0; shot < 6; shot++) {
    const file = join(artifacts, `formula-caret-${shot}.png`);
    execFileSync("import", ["-window", "root", file]);
    frames.push(grayPixels(file, region));
    await sleep(250);
  }
  let blinking = 0;
  const { width } = frames[0];
  for (let i = 0; i < frames[0].data.length; i++) {
    const x = (i % width) + boxes.editor.left;
    const y = Math.floor(i / width) + boxes.editor.top;
    if (x >= boxes.gap.left - 4 && x <= boxes.gap.right && y >= boxes.gap.top && y <= boxes.gap.bottom) continue;
    if (frames.some((frame) => Math.abs(frame.data[i] - frames[0].data[i]) > 64)) blinking++;
  }
  assertEqual(blinking, 0, "pixels that blink outside the gap's own line");
});

test("formulas are set in KaTeX's own faces, and an export can read every one of them", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "faces.md");
  // \bigg draws from KaTeX_Size3, the face the build keeps inside itself as a data: URL.
  writeFileSync(path, "# Faces\n\n$$\n\\bigg( \\mathbb{R} \\times \\mathcal{C} \\bigg)\n$$\n");
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await app.evaluate(`window.__violations = []; document.addEventListener("securitypolicyviolation", (event) => window.__violations.push(event.violatedDirective + " " + event.blockedURI)); return true;`);
  await waitFor(() => app.evaluate(`return !!document.querySelector(".writing-container .rendered-block[data-kind=math][data-state=ready] .katex");`), "the formula drawn", TimeoutMs);
  const faces = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const katex = [...document.fonts].filter((face) => face.family.replace(/"/g, "").startsWith("KaTeX_"));
     Promise.allSettled(katex.map((face) => face.load())).then(() => done(katex.map((face) => face.family.replace(/"/g, "") + " " + face.style + " " + face.weight + ": " + face.status)));`,
  );
  assert(faces.length >= 20, `KaTeX's faces declared: ${faces.join(", ")}`);
  const failed = faces.filter((face) => !face.endsWith(": loaded"));
  assertEqual(failed, [], "every KaTeX face loads");
  // An export carries the faces inside its page, read from the program's own files.
  const read = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const sheet = document.getElementById("kavelu-katex").textContent;
     const addresses = [...new Set([...sheet.matchAll(/url\\(([^)]+\\.woff2)\\)/g)].map((m) => m[1]))];
     Promise.all(addresses.map((address) => fetch(address).then((reply) => reply.ok ? "" : address + " " + reply.status, (error) => address + " " + error)))
       .then((failures) => done({ count: addresses.length, failures: failures.filter(Boolean) }));`,
  );
  assert(read.count >= 15, `the faces the page names by address: ${read.count}`);
  assertEqual(read.failures, [], "every face read back");
  assertEqual(await app.evaluate(`return window.__violations;`), [], "nothing the page's policy blocked");
});
