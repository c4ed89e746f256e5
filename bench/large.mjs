// A 200 MiB document in the real program under Xvfb: opened from the command line, ten
// steps with the strip's next button, the document's last section reached through the
// find box, then keystrokes typed there. Both cases are measured in the page against
// one frame at 60 Hz (16.7 ms), the peer a writer feels:
//
//   large-step: from the click on the next button (its event in the page) to the first
//     frame that shows the new section's marker line;
//   large-keystroke: the main-thread work a key's press causes: its input handled by the
//     editor and the document session, and the next frame drawn; keys come at a quick
//     writer's pace, so a press never waits behind the one before.
//
// Each prints "name: ours X ms, peer 16.67 ms, ratio Z" with the median of its samples.
// A third line, large-keystroke-small, sets the same keystroke beside one typed into a
// 50-line document in the same window, so what the machine's load adds to both can be
// told apart from what the section costs.
import { closeSync, openSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";
import { clickElement, homeWithDocuments, pressKeys, runSecondStart, startProgram, waitFor } from "../tests/e2e/harness.mjs";
import { chord, Keys, typing } from "../tests/e2e/webdriver.mjs";

const Frame = 1000 / 60;
const Section = 262144;
const Sections = 800;
const Steps = 10;
const Strokes = 30;
const StepTargetMs = 150;
const TimeoutMs = 120000;
const LastWord = "quasquicentennial";
/** The pause between two keys: a quick writer's pace, so each press is timed on its own. */
const StrokeGapMs = 80;

const marker = (n) => `Section ${String(n).padStart(4, "0")} begins here`;

function writeDocument(path) {
  const filler = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.\n";
  const fd = openSync(path, "w");
  for (let n = 0; n < Sections; n++) {
    const head = `${marker(n)}\n${n === Sections - 1 ? `the ${LastWord} of the last section\n` : ""}`;
    const room = Section - head.length;
    const lines = filler.repeat(Math.floor(room / filler.length));
    const rest = room - lines.length;
    writeSync(fd, head + lines + (rest > 0 ? " ".repeat(rest - 1) + "\n" : ""));
  }
  closeSync(fd);
}

const median = (samples) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)];

function line(name, ours, note = "") {
  console.log(`${name}: ours ${ours.toFixed(2)} ms, peer ${Frame.toFixed(2)} ms, ratio ${(ours / Frame).toFixed(2)}${note}`);
}

const firstLine = (app) => app.evaluate(`return document.querySelector(".source-pane .cm-content .cm-line")?.textContent ?? null;`);

// Arms the page to time the next click on the next button up to the frame showing `expected`.
const armStep = (app, expected) =>
  app.evaluate(
    `window.__stepTime = null;
     const expected = arguments[0];
     addEventListener("click", (event) => {
       if (!event.target.closest?.(".section-next")) return;
       const start = performance.now();
       const look = () => {
         const first = document.querySelector(".source-pane .cm-content .cm-line")?.textContent;
         if (first === expected) window.__stepTime = performance.now() - start;
         else requestAnimationFrame(look);
       };
       requestAnimationFrame(look);
     }, { capture: true, once: true });`,
    [expected],
  );

// Arms the page to time every keydown: the work it causes is the time from the press
// to the end of the editor's handling of its input (a mutation observer made after
// the editor's is told after it), plus the rendering of the next frame (its animation
// frame up to a message posted there). The press to the end of that frame, waits for
// the frame included, is kept beside it.
const armStrokes = (app) =>
  app.evaluate(
    `window.__strokes = [];
     window.__strokeTimer?.();
     let current = null;
     const watch = new MutationObserver(() => {
       if (current && current.handled === undefined) current.handled = performance.now() - current.start;
     });
     watch.observe(document.querySelector(".source-pane .cm-content"), { childList: true, characterData: true, subtree: true });
     const pressed = () => {
       const stroke = { start: performance.now() };
       current = stroke;
       requestAnimationFrame(() => {
         const frame = performance.now();
         const channel = new MessageChannel();
         channel.port1.onmessage = () => {
           const end = performance.now();
           // A port left open keeps costing the web process work on every later key.
           channel.port1.close();
           channel.port2.close();
           if (stroke.handled !== undefined) window.__strokes.push({ work: stroke.handled + (end - frame), latency: end - stroke.start });
         };
         channel.port2.postMessage(0);
       });
     };
     addEventListener("keydown", pressed, { capture: true });
     window.__strokeTimer = () => {
       watch.disconnect();
       removeEventListener("keydown", pressed, { capture: true });
     };`,
  );

// Types `Strokes` keys at a writer's pace into the editor that has the caret; answers their timings.
async function timeStrokes(app) {
  await armStrokes(app);
  await pressKeys(app, typing("x".repeat(Strokes)).flatMap((action) => (action.type === "keyUp" ? [action, { type: "pause", duration: StrokeGapMs }] : [action])));
  const strokes = await waitFor(
    () => app.evaluate(`return window.__strokes.length >= arguments[0] ? window.__strokes : null;`, [Strokes]),
    "the keystrokes timed",
    TimeoutMs,
  );
  await waitFor(
    async () => (await app.evaluate(`return document.querySelector(".source-pane .cm-activeLine")?.textContent ?? "";`)).includes("x".repeat(Strokes)),
    "the typed text",
    TimeoutMs,
  );
  return strokes;
}

async function main() {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "large.md");
  writeDocument(path);
  const app = await startProgram({ args: [path], environment });
  try {
    await app.waitForReady();
    await waitFor(async () => (await firstLine(app)) === marker(0), "the first section", TimeoutMs);
    await waitFor(() => app.evaluate(`return document.querySelector(".section-next")?.disabled === false;`), "the next button", TimeoutMs);

    const steps = [];
    for (let n = 1; n <= Steps; n++) {
      await armStep(app, marker(n));
      await clickElement(app, ".section-next");
      steps.push(await waitFor(() => app.evaluate(`return window.__stepTime;`), `section ${n}`, TimeoutMs));
      await waitFor(() => app.evaluate(`return document.querySelector(".section-next")?.disabled === false;`), "the next button again", TimeoutMs);
    }
    const step = median(steps);
    line("large-step", step, ` (median of ${Steps}, worst ${Math.max(...steps).toFixed(2)} ms; target under ${StepTargetMs} ms: ${step < StepTargetMs ? "met" : "missed"})`);

    // The last section, through the find box as a writer reaches a place far away.
    await clickElement(app, ".source-pane .cm-content");
    await pressKeys(app, chord([Keys.Control], "f"));
    await waitFor(() => app.evaluate(`return document.activeElement?.closest(".find-panel") !== null && document.activeElement?.tagName === "INPUT";`), "the find box", TimeoutMs);
    await pressKeys(app, [...typing(LastWord), { type: "keyDown", value: "\uE007" }, { type: "keyUp", value: "\uE007" }]);
    await waitFor(async () => (await firstLine(app)) === marker(Sections - 1), "the last section", TimeoutMs);
    await pressKeys(app, [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }]);
    await waitFor(() => app.evaluate(`return !!document.activeElement?.closest(".source-pane .cm-content");`), "the caret back in the text", TimeoutMs);
    await waitFor(() => app.evaluate(`return document.querySelector(".section-next")?.disabled === true;`), "the end of the document", TimeoutMs);

    const large = await timeStrokes(app);
    const stroke = median(large.map((s) => s.work));
    line(
      "large-keystroke",
      stroke,
      ` (median of ${large.length}, worst ${Math.max(...large.map((s) => s.work)).toFixed(2)} ms; press to the end of its frame ${median(large.map((s) => s.latency)).toFixed(2)} ms; target under one frame: ${stroke < Frame ? "met" : "missed"})`,
    );

    // A small document in a tab of its own, handed over as a second start.
    const small = join(folder, "small.txt");
    writeFileSync(small, "A short line of a small document.\n".repeat(50));
    await runSecondStart(app, [small]);
    await waitFor(async () => (await firstLine(app)) === "A short line of a small document.", "the small document", TimeoutMs);
    await clickElement(app, ".source-pane .cm-content");
    await waitFor(() => app.evaluate(`return !!document.activeElement?.closest(".source-pane .cm-content");`), "the caret in the small document", TimeoutMs);
    const peer = median((await timeStrokes(app)).map((s) => s.work));
    console.log(`large-keystroke-small: ours ${stroke.toFixed(2)} ms, peer ${peer.toFixed(2)} ms, ratio ${(stroke / peer).toFixed(2)} (the same keystroke in a 50-line document of the same window)`);
  } finally {
    // Closing waits for the program to end and kills what is left of it.
    await app.close();
    rmSync(environment.home, { recursive: true, force: true });
  }
}

await main();
