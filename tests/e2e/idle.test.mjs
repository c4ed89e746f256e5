// An idle window draws nothing: the carets stop blinking once the writer has left the
// program alone for the desktop's blink timeout (here shortened through GTK's own
// settings file) and stay drawn, and the next key makes them blink again.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, homeWithDocuments, programWindow, sleep, startProgram, test, waitFor, xdotool } from "./harness.mjs";

const BlinkTimeoutSeconds = 2;

// The writer's own hands and eyes: real X input and the screen's pixels, since a
// caret blinks only in a window that has the desktop's focus.

// The program's window, and the middle of its first paragraph's last line.
async function paragraphEnd(app) {
  const window = programWindow(app);
  const at = Object.fromEntries(xdotool("getwindowgeometry", "--shell", window).split("\n").map((line) => line.split("=")));
  const end = await app.evaluate(`const range = document.createRange();
    range.selectNodeContents(document.querySelector(".ProseMirror p"));
    const rects = range.getClientRects(); const r = rects[rects.length - 1];
    return { x: Math.round(r.right) - 2, y: Math.round(r.top + r.height / 2), top: Math.round(r.top) - 4, height: Math.round(r.height) + 8 };`);
  return { window, ...end, screenX: Number(at.X) + end.x, screenTop: Number(at.Y) + end.top };
}

// Pictures of the screen around the paragraph's end, a quarter of a second apart.
async function shots(spot, count) {
  const taken = [];
  for (let i = 0; i < count; i++) {
    const crop = `80x${spot.height}+${spot.screenX - 40}+${spot.screenTop}`;
    taken.push(execFileSync("import", ["-window", "root", "-crop", crop, "rgb:-"]).toString("base64"));
    await sleep(250);
  }
  return taken;
}

test("the caret stops blinking once the writer is still, stays drawn, and blinks again at the next key", async (context) => {
  const { environment, folder } = homeWithDocuments();
  mkdirSync(join(environment.home, "config", "gtk-3.0"), { recursive: true });
  writeFileSync(join(environment.home, "config", "gtk-3.0", "settings.ini"), `[Settings]\ngtk-cursor-blink-timeout=${BlinkTimeoutSeconds}\n`);
  const path = join(folder, "still.md");
  writeFileSync(path, "# Still\n\nA short paragraph to leave the caret in.\n");
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitFor(() => app.evaluate(`return !!document.querySelector(".ProseMirror p");`), "the writing view", 30000, { ignoreErrors: true });
  const spot = await paragraphEnd(app);
  xdotool("mousemove", "--window", spot.window, String(spot.x), String(spot.y), "click", "1");
  await waitFor(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror");`), "the caret in the text", 10000);
  // The pointer leaves the text, so that nothing but the caret changes there.
  xdotool("mousemove", "--window", spot.window, "5", String(spot.y + 200));
  assert(new Set(await shots(spot, 8)).size > 1, "the caret blinks while the writer works");

  await sleep((BlinkTimeoutSeconds + 1) * 1000);
  const still = await shots(spot, 8);
  assert(new Set(still).size === 1, "the caret holds still once the writer has been still");
  await app.evaluate("document.activeElement.blur(); return true;");
  await sleep(300);
  assert((await shots(spot, 1))[0] !== still[0], "the still caret is drawn");

  xdotool("mousemove", "--window", spot.window, String(spot.x), String(spot.y), "click", "1");
  xdotool("key", "End");
  xdotool("mousemove", "--window", spot.window, "5", String(spot.y + 200));
  assert(new Set(await shots(spot, 8)).size > 1, "the caret blinks again after a click and a key");
});
