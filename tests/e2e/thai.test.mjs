// Thai in the real program: the writing view's break finder, run by the program's own
// web engine, breaks a Thai paragraph exactly where the engine's export does; and a
// Thai paragraph copied out of the writing view loses the zero-width spaces beside its
// Thai letters while the one the writer typed between Latin words stays.
import { execFileSync, spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { assert, assertEqual, homeWithDocuments, root, startProgram, test, waitFor } from "./harness.mjs";

const TimeoutMs = 30000;
const ConversionTool = join(root, "build/tests/kavelu-conversion");
const waitUntil = (check, what) => waitFor(check, what, TimeoutMs);

/** The break finder of the writing view as one script for the page, exposing it as `kaveluThai`. */
function thaiModule() {
  const { buildSync, stop } = createRequire(join(root, "ui/package.json"))("esbuild");
  const built = buildSync({
    entryPoints: [join(root, "ui/src/document/thaiSegments.ts")],
    bundle: true,
    format: "iife",
    globalName: "kaveluThai",
    write: false,
  });
  // The bundler keeps a service process for later builds; nothing of a suite outlives it.
  stop();
  return built.outputFiles[0].text;
}

/** The engine's Thai breaks of a text, as UTF-16 offsets. */
function engineBreaks(text) {
  const reply = spawnSync(ConversionTool, [], { input: `${JSON.stringify({ op: "thaiBreaks", text, preceded: false })}\n`, encoding: "utf8" });
  const { breaks } = JSON.parse(reply.stdout);
  const offsets = [];
  let unit = 0;
  for (const char of text) {
    offsets.push(unit);
    unit += char.length;
  }
  return breaks.map((b) => offsets[b]);
}

test("a Thai paragraph breaks where the export breaks it, and copies without the breaks beside Thai", async (context) => {
  // The first paragraphs of the Thai sample letter, and one holding zero-width spaces.
  const sample = readFileSync(join(root, "ui/src/onboarding/samples/th.md"), "utf8");
  const paragraphs = sample.split(/\n\s*\n/).filter((block) => /^[\u0e00-\u0e7f]/.test(block)).slice(0, 2);
  const spaced = "ภาษา\u200bไทย\u200bเป็น ภาษา Kavelu\u200b writes\u200b ไทย";
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "thai.md");
  writeFileSync(path, `${paragraphs.join("\n\n")}\n\n${spaced}\n`);
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(() => app.evaluate(`return document.querySelectorAll(".writing-container:not([hidden]) .ProseMirror > p").length >= 3;`), "the writing view");

  await app.evaluate(`${thaiModule()}; window.kaveluThai = kaveluThai;`);
  const shown = await app.evaluate(`return [...document.querySelectorAll(".writing-container .ProseMirror > p")].slice(0, 2).map((p) => p.textContent);`);
  let compared = 0;
  for (const text of shown) {
    const ours = await app.evaluate(`return window.kaveluThai.thaiBreaks(arguments[0]);`, [text]);
    assertEqual(ours, engineBreaks(text), `the breaks of ${text.slice(0, 40)}`);
    compared += ours.length;
  }
  assert(compared > 40, `breaks compared: ${compared}`);

  // The last paragraph selected as a writer's drag leaves it, and copied with the bar's button.
  await app.evaluate(
    `const paragraph = [...document.querySelectorAll(".writing-container .ProseMirror > p")].at(-1);
     const walker = document.createTreeWalker(paragraph, NodeFilter.SHOW_TEXT);
     const first = walker.nextNode();
     let last = first;
     for (let node = walker.nextNode(); node; node = walker.nextNode()) last = node;
     paragraph.closest(".ProseMirror").focus();
     window.getSelection().setBaseAndExtent(first, 0, last, last.textContent.length);`,
  );
  await waitUntil(() => app.evaluate(`return !!document.querySelector('.floating-bar [data-command="format.copy"]');`), "the selection's bar");
  await app.evaluate(`document.querySelector('.floating-bar [data-command="format.copy"]').click();`);
  await waitUntil(() => app.evaluate(`return !!document.querySelector('.floating-bar [data-command="format.copy"][data-copied]');`), "the copy done");
  const copied = execFileSync("xclip", ["-selection", "clipboard", "-o"], { env: app.env, encoding: "utf8" });
  assertEqual(copied, "ภาษาไทยเป็น ภาษา Kavelu\u200b writes\u200b ไทย");
});
