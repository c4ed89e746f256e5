// Screenshots in the real program under Xvfb: a capture started from the page, its
// frame fetched over "kavelu-shot" as ImageMagick sees the screen, the overlay shown
// and hidden, and the program ending with its overlay still there.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, startProgram, test, waitFor } from "./harness.mjs";

const here = new URL(".", import.meta.url).pathname;
const x11 = (...args) => execFileSync("/usr/bin/python3", [join(here, "x11.py"), ...args], { encoding: "utf8" });
const overlays = () => JSON.parse(x11("windows")).filter((w) => w.name === "kavelu-shot");
const waitUntil = (check, what) => waitFor(check, what, 15000, { intervalMs: 100, ignoreErrors: true });

test("a capture from the page serves its frame, shows and hides its overlay", async (context) => {
  const app = (context.program = await startProgram());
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

  // The hidden overlay does not keep the program alive once the main window closes.
  const main = JSON.parse(x11("windows")).find((w) => w.mapped && w.name !== "kavelu-shot");
  x11("close", String(main.id));
  await waitUntil(() => JSON.parse(x11("windows")).length === 0, "every window gone");
});
