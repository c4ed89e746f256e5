// Screenshots in the real program under Xvfb: a capture started from the page, its
// frame fetched over "kavelu-shot" as ImageMagick sees the screen, the overlay shown
// and hidden, the hot key, a copy to the clipboard read back by xclip, and the program
// ending with its overlay still there.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, startHelper, startProgram, test, waitFor } from "./harness.mjs";

const here = new URL(".", import.meta.url).pathname;
const x11 = (...args) => execFileSync("/usr/bin/python3", [join(here, "x11.py"), ...args], { encoding: "utf8" });
const overlays = () => JSON.parse(x11("windows")).filter((w) => w.name === "kavelu-shot");
// Another X client that holds Control+Alt+T (with every lock variant) until it is ended.
const GrabAndWait = `
import ctypes, sys, time
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
code = x.XKeysymToKeycode(d, x.XStringToKeysym(b"t"))
for extra in (0, 2, 16, 18):
    x.XGrabKey(d, code, 4 | 8 | extra, x.XDefaultRootWindow(d), 0, 1, 1)
x.XSync(d, 0)
print("held", flush=True)
time.sleep(60)
`;
const waitUntil = (check, what) => waitFor(check, what, 15000, { intervalMs: 100, ignoreErrors: true });

test("a capture from the page serves its frame, shows and hides its overlay", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  const started = await app.request({ type: "screenshotStart" });
  assertEqual(started.ok.generation, 1);
  assertEqual(started.ok.permission, "granted");
  assertEqual(started.ok.monitors.length, 1);
  const described = (await app.request({ type: "screenshotFrame", monitor: 0 })).ok;
  assertEqual(described.frame, "1-0");
  assertEqual([described.pixelWidth, described.pixelHeight], [1600, 1000]);

  // The page of the app's own origin reads the frame; the bytes are the screen.
  const fetched = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     fetch("kavelu-shot://localhost/1-0", { cache: "no-store" })
       .then(async (r) => { const bytes = new Uint8Array(await r.arrayBuffer()); let text = "";
         for (const b of bytes) text += String.fromCharCode(b);
         done({ status: r.status, type: r.headers.get("Content-Type"), base64: btoa(text) }); })
       .catch((e) => done({ error: String(e) }));`,
  );
  assertEqual([fetched.status, fetched.type], [200, "image/png"], JSON.stringify(fetched.error ?? ""));
  const ours = join(app.home, "frame.png");
  writeFileSync(ours, Buffer.from(fetched.base64, "base64"));
  assertEqual(execFileSync("identify", ["-format", "%w %h", ours], { encoding: "utf8" }), "1600 1000");
  const stale = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     fetch("kavelu-shot://localhost/2-0", { cache: "no-store" }).then((r) => done(r.status), (e) => done(String(e)));`,
  );
  assertEqual(stale, 404);

  await app.request({ type: "screenshotShown", monitor: 0 });
  await waitUntil(() => overlays().some((w) => w.mapped), "the overlay on screen");
  await app.request({ type: "screenshotCancel" });
  await waitUntil(() => overlays().length > 0 && overlays().every((w) => !w.mapped), "the overlay hidden");
  const log = readFileSync(join(app.home, "data/ai.kavelu.markdown/screenshot.log"), "utf8");
  for (const line of ["start 1 from main: origin main", "prepare: shot-0 created", "frame 1-0: found", "frame 2-0: not found", "cancel"])
    assert(log.includes(line), `the log has "${line}"`);

  // The hot key: the first press starts a capture, the second closes it; a
  // combination another X client grabbed first is not registered.
  assertEqual((await app.request({ type: "screenshotShortcut", accelerator: "Control+Alt+S" })).ok, { registered: true });
  const logText = () => readFileSync(join(app.home, "data/ai.kavelu.markdown/screenshot.log"), "utf8");
  x11("chord", "Control_L", "Alt_L", "s");
  await waitUntil(() => logText().includes("start 2: overlays prepared and told"), "a capture from the hot key");
  x11("chord", "Control_L", "Alt_L", "s");
  await waitUntil(() => logText().includes("toggle: a capture is on screen, closing it"), "the capture closed by the hot key");
  assertEqual(logText().split("hotkey Control+Alt+S pressed").length - 1, 2);
  const holder = startHelper("/usr/bin/python3", ["-c", GrabAndWait], { env: app.env, stdio: ["ignore", "pipe", "inherit"] });
  await new Promise((done) => holder.stdout.once("data", done));
  try {
    assertEqual((await app.request({ type: "screenshotShortcut", accelerator: "Control+Alt+T" })).ok, { registered: false });
  } finally {
    holder.kill("SIGTERM");
  }

  // Copying to the clipboard: another program reads back the same pixels, alpha
  // included; a picture that does not decode fails and leaves the capture open for
  // the copy that follows.
  await app.request({ type: "screenshotStart" });
  const picture = join(app.home, "picture.png");
  execFileSync("convert", ["-size", "64x48", "gradient:rgba(255,0,0,1)-rgba(0,0,255,0.25)", `PNG32:${picture}`]);
  const png = readFileSync(picture).toString("base64");
  const broken = Buffer.concat([readFileSync(picture).subarray(0, 40), Buffer.from("not the rest of a picture")]);
  const refused = await app.request({ type: "screenshotFinish", output: "clipboard", png: broken.toString("base64"), name: "" });
  assertEqual(refused.err?.code, "Invalid", JSON.stringify(refused));
  assert(/PNG/.test(refused.err.message), `the decoder's text: ${refused.err.message}`);
  assert(logText().includes(`base64 bytes, failed: ${refused.err.message}`), "the failure logged");
  assertEqual((await app.request({ type: "screenshotFinish", output: "clipboard", png, name: "" })).ok, { output: "clipboard" });
  const copied = join(app.home, "copied.png");
  writeFileSync(copied, execFileSync("xclip", ["-selection", "clipboard", "-t", "image/png", "-o"], { env: app.env }));
  assertEqual(execFileSync("identify", ["-format", "%w %h", copied], { encoding: "utf8" }), "64 48");
  assertEqual(execFileSync("sh", ["-c", `compare -metric AE "${picture}" "${copied}" null: 2>&1 || true`], { encoding: "utf8" }), "0");

  // The hidden overlay does not keep the program alive once the main window closes.
  const main = JSON.parse(x11("windows")).find((w) => w.mapped && w.name !== "kavelu-shot");
  x11("close", String(main.id));
  await waitUntil(() => JSON.parse(x11("windows")).length === 0, "every window gone");
});
