// Whether a keystroke grows slower over a long session, in the real program under Xvfb:
// keys typed and deleted in batches into one document; after each batch, one line with
// the median press-to-frame time, the program's and its web process's CPU per key by
// thread name, the page's element count and the messages it posted to the engine.
// Last, "keygrowth: ours X ms, peer Y ms, ratio Z" sets the last batch's median beside
// the first batch's: a ratio near 1 is a keystroke that does not grow slower.
//
//   KEYGROWTH_DOC=small-txt|small-md|paged  the source view, the writing view, a 40 MiB paged document
//   KEYGROWTH_SEND=webdriver|page           WebDriver key actions, or input made inside the page
//   KEYGROWTH_PROBE=timeout|channel|closed  how the end of a key's frame is seen: a task posted
//                                           from the frame, or a new MessageChannel per key left
//                                           open or closed once it answered
//   KEYGROWTH_KEYS=2000 KEYGROWTH_BATCH=200 KEYGROWTH_GAP=25 (ms between keys)
//
// A MessageChannel left open per key is not free in WebKitGTK: every live port keeps
// the web process's IPC receive thread busy, so a probe that leaks one per key makes
// every later key slower (what it measures is then the probe).
import { closeSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";
import { blinkThroughout, clickElement, homeWithDocuments, pressKeys, startProgram, waitFor } from "../tests/e2e/harness.mjs";
import { chord, Keys } from "../tests/e2e/webdriver.mjs";

const Doc = process.env.KEYGROWTH_DOC ?? "small-txt";
const Send = process.env.KEYGROWTH_SEND ?? "webdriver";
const Total = Number(process.env.KEYGROWTH_KEYS ?? 2000);
const Batch = Number(process.env.KEYGROWTH_BATCH ?? 200);
const GapMs = Number(process.env.KEYGROWTH_GAP ?? 25);
const TimeoutMs = 180000;
const Section = 262144;
const Sections = 160;
const LastWord = "quasquicentennial";
const Tick = 100; // clock ticks per second on Linux

const marker = (n) => `Section ${String(n).padStart(4, "0")} begins here`;
const median = (xs) => (xs.length ? [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] : NaN);

function writePaged(path) {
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

// CPU seconds by thread name of one process.
function threads(pid) {
  const out = new Map();
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const tid of tasks) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")).replace(/-\d+$/, "-*");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const cpu = (Number(fields[11]) + Number(fields[12])) / Tick;
      out.set(name, (out.get(name) ?? 0) + cpu);
    } catch {
      // The thread ended.
    }
  }
  return out;
}

const cpuDelta = (before, after, keys) => {
  const rows = [];
  for (const [name, value] of after) {
    const delta = value - (before.get(name) ?? 0);
    if (delta > 0) rows.push([name, (delta * 1000) / keys]);
  }
  rows.sort((a, b) => b[1] - a[1]);
  const total = rows.reduce((sum, [, v]) => sum + v, 0);
  return { total, top: rows.slice(0, 4).map(([n, v]) => `${n}=${v.toFixed(1)}`).join(" ") };
};

const editorSelector = Doc === "small-md" ? ".writing-container .ProseMirror" : ".source-pane .cm-content";

// Times each key from its press (or its dispatch in the page) to the end of the next frame.
const Probe = process.env.KEYGROWTH_PROBE ?? "timeout";
const arm = (app) =>
  app.evaluate(
    `window.__strokes = [];
     window.__strokeTimer?.();
     const probe = arguments[0];
     const pressed = () => {
       const start = performance.now();
       requestAnimationFrame(() => {
         const end = () => window.__strokes.push(performance.now() - start);
         if (probe === "timeout") return setTimeout(end, 0);
         // A new channel per key; "closed" closes both its ports once it has answered.
         const channel = new MessageChannel();
         channel.port1.onmessage = () => {
           end();
           if (probe === "closed") {
             channel.port1.close();
             channel.port2.close();
           }
         };
         channel.port2.postMessage(0);
       });
     };
     addEventListener("keydown", pressed, { capture: true });
     window.__strokeTimer = () => removeEventListener("keydown", pressed, { capture: true });
     window.__pressed = pressed;
     // Counts the messages the page posts to the engine, by what they ask.
     const handler = window.webkit?.messageHandlers?.kavelu;
     if (handler && !window.__posted) {
       window.__posted = {};
       const original = handler.postMessage.bind(handler);
       handler.postMessage = (text) => {
         try {
           const m = JSON.parse(text);
           let what = m.kind === "shell" ? m.fn : m.command;
           if (m.command === "request") what = JSON.parse(m.args).request?.type;
           window.__posted[what] = (window.__posted[what] ?? 0) + 1;
         } catch {}
         return original(text);
       };
     }`,
    [Probe],
  );

// Half the batch types "x", the other half deletes it again.
function actions(count) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const key = i < count / 2 ? "x" : "\uE003";
    out.push({ type: "keyDown", value: key }, { type: "keyUp", value: key }, { type: "pause", duration: GapMs });
  }
  return out;
}

const inPage = (app, count) =>
  app.session.executeAsync(
    `const [count, gap, selector, done] = arguments;
     const editor = document.querySelector(selector);
     let i = 0;
     const step = () => {
       if (i >= count) return done(true);
       window.__pressed();
       if (i < count / 2) document.execCommand("insertText", false, "x");
       else document.execCommand("delete");
       i++;
       setTimeout(step, gap);
     };
     editor.focus();
     step();`,
    [count, GapMs, editorSelector],
  );

const counts = (app) =>
  app.evaluate(
    `const m = performance.memory;
     return {
       elements: document.getElementsByTagName("*").length,
       heap: m ? Math.round(m.usedJSHeapSize / 1048576) : null,
       posted: JSON.stringify(window.__posted ?? {}),
     };`,
  );

async function main() {
  const { environment, folder } = homeWithDocuments();
  blinkThroughout(environment);
  const path = join(folder, Doc === "small-txt" ? "small.txt" : Doc === "small-md" ? "small.md" : "large.md");
  if (Doc === "paged") writePaged(path);
  else writeFileSync(path, Array.from({ length: 80 }, (_, n) => `A short line ${n} of a small document.\n`).join(Doc === "small-md" ? "\n" : ""));
  const app = await startProgram({ args: [path], environment });
  try {
    await app.waitForReady();
    await waitFor(() => app.evaluate(`return !!document.querySelector(arguments[0]);`, [editorSelector]), "the editor", TimeoutMs);
    if (Doc === "paged") {
      await waitFor(() => app.evaluate(`return document.querySelector(".section-next")?.disabled === false;`), "the strip", TimeoutMs);
      await clickElement(app, ".source-pane .cm-content");
      await pressKeys(app, chord([Keys.Control], "f"));
      await waitFor(() => app.evaluate(`return document.activeElement?.tagName === "INPUT";`), "the find box", TimeoutMs);
      await pressKeys(app, [...LastWord].flatMap((c) => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }]).concat([{ type: "keyDown", value: "\uE007" }, { type: "keyUp", value: "\uE007" }]));
      await waitFor(() => app.evaluate(`return document.querySelector(".source-pane .cm-content .cm-line")?.textContent;`).then((t) => t === marker(Sections - 1)), "the last section", TimeoutMs);
      await pressKeys(app, [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }]);
    } else {
      await clickElement(app, editorSelector);
    }
    await waitFor(() => app.evaluate(`return !!document.activeElement?.closest(arguments[0]);`, [editorSelector]), "the caret", TimeoutMs);
    await arm(app);
    const [program] = app.processes();
    const web = app.webProcesses().at(-1);
    console.log(`keygrowth ${Doc} ${Send} ${Probe}: batch keys median-ms p90-ms | program ms/key (top) | web ms/key (top) | elements heapMiB posted`);
    const medians = [];
    for (let done = 0; done < Total; done += Batch) {
      await app.evaluate(`window.__strokes = [];`);
      const p0 = threads(program);
      const w0 = threads(web);
      if (Send === "page") await inPage(app, Batch);
      else await pressKeys(app, actions(Batch));
      await waitFor(() => app.evaluate(`return window.__strokes.length >= arguments[0];`, [Batch]), "the batch's frames", TimeoutMs);
      const p1 = threads(program);
      const w1 = threads(web);
      const strokes = await app.evaluate(`return window.__strokes;`);
      const sorted = [...strokes].sort((a, b) => a - b);
      const p = cpuDelta(p0, p1, Batch);
      const w = cpuDelta(w0, w1, Batch);
      const c = await counts(app);
      medians.push(median(strokes));
      console.log(
        `${String(done / Batch + 1).padStart(2)} ${done + Batch} ${median(strokes).toFixed(1)} ${sorted[Math.floor(sorted.length * 0.9)].toFixed(1)} | ${p.total.toFixed(1)} (${p.top}) | ${w.total.toFixed(1)} (${w.top}) | ${c.elements} ${c.heap} ${c.posted}`,
      );
    }
    const [first, last] = [medians[0], medians.at(-1)];
    console.log(`keygrowth: ours ${last.toFixed(2)} ms, peer ${first.toFixed(2)} ms, ratio ${(last / first).toFixed(2)} (key ${Total - Batch + 1}-${Total} against keys 1-${Batch}, ${Doc}, ${Send}, ${Probe})`);
  } finally {
    // Closing waits for the program to end and kills what is left of it.
    await app.close();
    rmSync(environment.home, { recursive: true, force: true });
  }
}

await main();
