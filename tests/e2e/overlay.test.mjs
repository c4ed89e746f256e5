// The screenshot overlay in the real program under Xvfb with openbox managing the
// windows: the picture composed in the web view's own canvas, checked pixel by pixel
// with ImageMagick; then a writer's whole road with XTest hands: the hot key opens the
// overlay over a known screen, a dragged region with a box on it goes into the
// document at the caret as a stored asset, a copy puts exactly the screen's pixels on
// the clipboard, and Escape leaves no overlay on screen.
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, homeWithDocuments, root, sleep, startHelper, startProgram, test, waitFor } from "./harness.mjs";

const here = new URL(".", import.meta.url).pathname;
const x11 = (...args) => execFileSync("/usr/bin/python3", [join(here, "x11.py"), ...args], { encoding: "utf8" });
const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8" });
const waitUntil = (check, what, timeoutMs = 20000) => waitFor(check, what, timeoutMs, { intervalMs: 100, ignoreErrors: true });

/** The RRGGBB of one pixel of a picture, as ImageMagick reads it. */
const pixel = (file, x, y) => execFileSync("convert", [file, "-format", `%[hex:p{${x},${y}}]`, "info:"], { encoding: "utf8" }).slice(0, 6);
const size = (file) => execFileSync("identify", ["-format", "%w %h", file], { encoding: "utf8" });

/** The compose module bundled for the page, as the front end's bundler would. */
function composeModule() {
  const { buildSync, stop } = createRequire(join(root, "ui/package.json"))("esbuild");
  const built = buildSync({ entryPoints: [join(root, "ui/src/screenshot/compose.ts")], bundle: true, format: "iife", globalName: "kaveluCompose", write: false });
  // The bundler keeps a service process for later builds; nothing of a suite outlives it.
  stop();
  return built.outputFiles[0].text;
}

test("composes the region of a known frame with a box, an arrow and a mosaic at scale 1.5", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  // A 300 × 240 frame: white, a green corner block, and a red and blue checkerboard under the mosaic.
  const pictures = await app.session.executeAsync(
    `${composeModule()};
     const done = arguments[arguments.length - 1];
     const frame = document.createElement("canvas");
     frame.width = 300; frame.height = 240;
     const c = frame.getContext("2d", { willReadFrequently: true });
     c.fillStyle = "#ffffff"; c.fillRect(0, 0, 300, 240);
     c.fillStyle = "#00ff00"; c.fillRect(30, 30, 10, 10);
     for (let y = 45; y < 81; y++) for (let x = 150; x < 186; x++) { c.fillStyle = (x + y) % 2 ? "#0000ff" : "#ff0000"; c.fillRect(x, y, 1, 1); }
     const scale = 1.5;
     const device = kaveluCompose.devicePixels({ x: 20, y: 20, width: 160, height: 120 }, scale, { width: 300, height: 240 });
     const shapes = [
       { kind: "rect", rect: { x: 10, y: 10, width: 40, height: 30 }, colour: "red", weight: 4 },
       { kind: "arrow", from: { x: 60, y: 80 }, to: { x: 140, y: 80 }, colour: "blue", weight: 4 },
       { kind: "mosaic", mode: "rect", rect: { x: 80, y: 10, width: 24, height: 24 }, cell: 12 },
     ];
     Promise.all([
       kaveluCompose.compose(frame, device, shapes, scale),
       kaveluCompose.compose(frame, device, shapes, scale, kaveluCompose.insertSize(device, scale)),
     ]).then(([full, inserted]) => done({ device, full, inserted }), (e) => done({ error: String(e) }));`,
  );
  assert(!pictures.error, `composed: ${pictures.error}`);
  assertEqual(pictures.device, { x: 30, y: 30, width: 240, height: 180 });
  mkdirSync(join(app.home, "out"), { recursive: true });
  const full = join(app.home, "out/full.png");
  const inserted = join(app.home, "out/inserted.png");
  writeFileSync(full, Buffer.from(pictures.full, "base64"));
  writeFileSync(inserted, Buffer.from(pictures.inserted, "base64"));
  assertEqual(size(full), "240 180", "every frame pixel of the region");
  assertEqual(size(inserted), "160 120", "one pixel per logical pixel for the document");
  const expected = [
    ["the frame's own pixels at the region's corner", 3, 3, "00FF00"],
    ["untouched frame inside the box", 45, 37, "FFFFFF"],
    ["the box's left edge in the red ink", 15, 40, "E5484D"],
    ["the arrow's shaft in the blue ink", 120, 120, "2F6FED"],
    ["above the shaft", 120, 112, "FFFFFF"],
    ["inside the arrow's head", 200, 120, "2F6FED"],
    ["a mosaic square: the mean of red and blue", 130, 25, "800080"],
    ["another mosaic square", 150, 45, "800080"],
    ["beside the mosaic", 160, 25, "FFFFFF"],
  ];
  for (const [what, x, y, colour] of expected) assertEqual(pixel(full, x, y), colour, what);
});

// The screen the writer captures: the program's window on the left, a known picture
// on the root window beside it.
const Screen = { base: "#20242a", rectangles: ["400x1000+1200+0=#f4f1e8", "300x40+1250+200=#d03030", "300x40+1250+280=#3070d0", "40x300+1400+150=#30a050"] };

function expectedScreen(file) {
  const draws = Screen.rectangles.flatMap((r) => {
    const [place, colour] = r.split("=");
    const [dims, x, y] = place.split("+");
    const [w, h] = dims.split("x").map(Number);
    return ["-fill", colour, "-draw", `rectangle ${x},${y} ${Number(x) + w - 1},${Number(y) + h - 1}`];
  });
  execFileSync("convert", ["-size", "1600x1000", `xc:${Screen.base}`, ...draws, `PNG24:${file}`]);
}

const visibleOverlays = () => {
  try {
    return xdotool("search", "--onlyvisible", "--name", "^kavelu-shot$").trim().split("\n").filter(Boolean);
  } catch {
    return [];
  }
};

async function drag(from, to) {
  xdotool("mousemove", String(from[0]), String(from[1]));
  await sleep(100);
  xdotool("mousedown", "1");
  for (const step of [0.1, 0.5, 1]) {
    await sleep(60);
    xdotool("mousemove", String(Math.round(from[0] + (to[0] - from[0]) * step)), String(Math.round(from[1] + (to[1] - from[1]) * step)));
  }
  await sleep(100);
  xdotool("mouseup", "1");
  await sleep(150);
}

test("hot key, region, box and insert; a copy that matches the screen; Escape", async (context) => {
  const { environment, folder } = homeWithDocuments();
  // The screen the captures copy is the known picture alone: the window of the suite's
  // earlier program stays on it a moment after its session has ended.
  await waitUntil(() => !JSON.parse(x11("windows")).some((w) => w.mapped && w.width > 1), "the earlier program's window gone");
  const manager = startHelper("openbox", ["--sm-disable"], { env: environment.env, stdio: "ignore" });
  try {
    // The root picture is painted once openbox is connected, and read back from the
    // server before the screen is captured.
    await waitUntil(() => x11("wm").trim() === "Openbox", "openbox managing the screen");
    x11("background", Screen.base, ...Screen.rectangles);
    assertEqual(x11("pixel", "1310", "190").trim(), "F4F1E8", "the known picture on the screen");
    const notes = join(folder, "notes.md");
    writeFileSync(notes, "# Notes\n\nFirst paragraph.\n");
    const app = await startProgram({ args: [notes], environment });
    context.programs.push(app);
    await app.waitForReady();
    const logFile = join(app.home, "data/ai.kavelu.markdown/screenshot.log");
    const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
    await waitUntil(() => log().includes("shortcut Control+Alt+S: registered"), "the hot key registered by the window");
    await waitUntil(() => app.evaluate(`return !!document.querySelector(".writing-container:not([hidden]) .ProseMirror p");`), "the writing view");
    const main = await waitUntil(() => xdotool("search", "--onlyvisible", "--name", "Kavelu$").trim().split("\n")[0], "the main window");
    // Both wait until the window manager has placed the window, so it has left the
    // part of the screen the captures copy.
    xdotool("windowsize", "--sync", main, "1100", "760");
    xdotool("windowmove", "--sync", main, "0", "0");
    // The caret at the end of the last paragraph.
    await app.evaluate(`
      const editor = document.querySelector(".writing-container .ProseMirror");
      const last = [...editor.querySelectorAll(":scope > p")].pop();
      editor.focus();
      window.getSelection().collapse(last.firstChild, last.firstChild.textContent.length);`);
    await sleep(300);
    const shown = () => log().split("screenshotShown sent (frame)").length - 1;

    // Insert: a region with a box on it goes into the document at the caret.
    xdotool("key", "ctrl+alt+s");
    await waitUntil(() => shown() === 1 && visibleOverlays().length === 1, "the overlay over the screen");
    await drag([1260, 160], [1460, 310]);
    xdotool("key", "r");
    await sleep(100);
    await drag([1280, 180], [1340, 240]);
    xdotool("key", "Return");
    await waitUntil(() => visibleOverlays().length === 0, "the overlay gone after inserting");
    const linked = await waitUntil(() => /!\[[^\]]*\]\((assets\/notes-[^)]+-1\.png)\)/.exec(readFileSync(notes, "utf8")), "the picture saved in the document");
    const text = readFileSync(notes, "utf8");
    assertEqual(text.split("![").length - 1, 1, "one picture");
    assert(text.indexOf("First paragraph.") < text.indexOf("!["), `the picture after the caret's paragraph: ${JSON.stringify(text)}`);
    assert(/\n\n!\[[^\]]*\]\([^)]*\)\n*$/.test(text), `the picture in a paragraph of its own: ${JSON.stringify(text)}`);
    const asset = join(folder, linked[1]);
    assert(/^assets\/notes-[^/]+-1\.png$/.test(linked[1]), `stored as the document's stem, the word and 1: ${linked[1]}`);
    assertEqual(size(asset), "200 150", "the region's size");
    assertEqual(pixel(asset, 20, 50), "E5484D", "the box's left edge in the picture");
    assertEqual(pixel(asset, 50, 30), "F4F1E8", "the screen inside the box");

    // Copy: the clipboard holds exactly the region of the screen.
    xdotool("key", "ctrl+alt+s");
    await waitUntil(() => shown() === 2 && visibleOverlays().length === 1, "the second overlay");
    await drag([1260, 160], [1540, 440]);
    xdotool("key", "ctrl+c");
    await waitUntil(() => visibleOverlays().length === 0, "the overlay gone after copying");
    const copied = join(app.home, "copied.png");
    await waitUntil(() => {
      writeFileSync(copied, execFileSync("xclip", ["-selection", "clipboard", "-t", "image/png", "-o"], { env: app.env }));
      return size(copied) === "280 280";
    }, "a 280 × 280 picture on the clipboard");
    const screen = join(app.home, "screen.png");
    expectedScreen(screen);
    const region = join(app.home, "region.png");
    execFileSync("convert", [screen, "-crop", "280x280+1260+160", "+repage", `PNG24:${region}`]);
    const differing = execFileSync("sh", ["-c", `compare -metric AE "${region}" "${copied}" null: 2>&1 || true`], { encoding: "utf8" });
    assertEqual(differing, "0", "pixels that differ from the screen");

    // Escape: the capture cancelled, no overlay left on screen.
    xdotool("key", "ctrl+alt+s");
    await waitUntil(() => shown() === 3 && visibleOverlays().length === 1, "the third overlay");
    xdotool("key", "Escape");
    await waitUntil(() => visibleOverlays().length === 0, "no overlay after Escape");
    await sleep(500);
    assertEqual(visibleOverlays(), [], "still no overlay");
    assert(log().split("\n").some((line) => line.endsWith(" cancel")), "the cancel logged");

    // The windows a capture offers as regions: another program's window, never the
    // program's own document window or overlays, nor a dock.
    const others = [
      startHelper("/usr/bin/python3", [join(here, "x11.py"), "window", "Another program", "300x200+1200+500"], { env: environment.env, stdio: ["ignore", "pipe", "inherit"] }),
      startHelper("/usr/bin/python3", [join(here, "x11.py"), "window", "Panel", "1600x30+0+970", "DOCK"], { env: environment.env, stdio: ["ignore", "pipe", "inherit"] }),
    ];
    try {
      await Promise.all(others.map((other) => new Promise((done) => other.stdout.once("data", done))));
      const titles = await waitUntil(async () => {
        await app.request({ type: "screenshotStart" });
        const described = (await app.request({ type: "screenshotFrame", monitor: 0 })).ok;
        await app.request({ type: "screenshotCancel" });
        const listed = described.windows.map((w) => w.title);
        return listed.includes("Another program") ? listed : null;
      }, "another program's window offered");
      assertEqual(titles, ["Another program"], "only the other program's window, not the program's own nor the dock");
    } finally {
      for (const other of others) other.kill("SIGTERM");
    }
  } finally {
    manager.kill("SIGTERM");
    await new Promise((done) => {
      if (manager.exitCode !== null) return done();
      manager.once("exit", done);
      setTimeout(done, 3000);
    });
  }
});
