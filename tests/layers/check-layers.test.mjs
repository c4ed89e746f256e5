// Shows that scripts/check-layers passes a tree that keeps its layer order and
// names every planted fault of one that does not: back-up includes and imports
// with their file and line, folder loops with the uses that close them, and
// folders outside the order. Run: node tests/layers/check-layers.test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const checker = path.join(here, "..", "..", "scripts", "check-layers");

function check(...args) {
  const run = spawnSync(process.execPath, [checker, ...args], { encoding: "utf8" });
  return { status: run.status, lines: run.stdout.trimEnd().split("\n"), stderr: run.stderr };
}

test("a tree in layer order passes, comments, strings, tests and generated headers left out", () => {
  const { status, lines } = check("--root", path.join(here, "clean"));
  assert.deepEqual(lines, ["check-layers: src: 0 back-up includes, 0 folder loops; ui/src: 0 back-up imports, 0 folder loops"]);
  assert.equal(status, 0);
});

test("every planted fault is named with its file, line and both folders", () => {
  const { status, lines } = check("--root", path.join(here, "faulty"));
  assert.equal(status, 1);
  const expected = [
    "src/commands: not in the layer order (src/commands/old.cpp)",
    'src/base/x.h:3: back-up include: base (layer 0) includes documents (layer 5) through "documents/y.h"',
    // platform/linux is a folder of its own, above platform.
    'src/platform/p.h:4: back-up include: platform (layer 3) includes platform/linux (layer 6) through "platform/linux/w.h"',
    "src: folder loop: base -> documents -> base",
    '  base -> documents: src/base/x.h:3 "documents/y.h"',
    '  documents -> base: src/documents/y.h:2 "base/x.h"',
    // Folders of one layer may use each other, but not both ways.
    "src: folder loop: diff -> text -> diff",
    "src: folder loop: engine -> platform -> platform/linux -> engine (the loop joins engine, platform, platform/linux)",
    '  platform/linux -> engine: src/platform/linux/w.h:2 "engine.h"',
    "ui/src/gallery: not in the layer order (ui/src/gallery/letters.ts)",
    // A multi-line import is named at its module's line; a dynamic import and a re-export count.
    'ui/src/services/menu.ts:6: back-up import: services (layer 0) imports components (layer 10) through "../components/ContextMenu"',
    'ui/src/session/documentSession.ts:3: back-up import: session (layer 5) imports editor (layer 11) through "../editor/sourceView"',
    'ui/src/stores/tabs.ts:2: back-up import: stores (layer 7) imports files (layer 8) through "../files/savePath"',
    "ui/src: folder loop: editor -> tree -> editor",
    "ui/src: folder loop: files -> stores -> files",
    '  files -> stores: ui/src/files/savePath.ts:1 "../stores/tabs"',
    "check-layers: src: 2 back-up includes, 3 folder loops, 1 folder not in the order; " +
      "ui/src: 3 back-up imports, 2 folder loops, 1 folder not in the order",
  ];
  for (const line of expected) assert.ok(lines.includes(line), `missing: ${line}\n--- output:\n${lines.join("\n")}`);
  // The test file's import of the shell is no fault.
  assert.ok(!lines.some((line) => line.includes("bridge.test")), lines.join("\n"));
});

test("--only judges one tree", () => {
  const ui = check("--root", path.join(here, "faulty"), "--only", "ui");
  assert.equal(ui.status, 1);
  assert.equal(ui.lines.at(-1), "check-layers: ui/src: 3 back-up imports, 2 folder loops, 1 folder not in the order");
  assert.ok(!ui.lines.some((line) => line.startsWith("src/")));
  const src = check("--root", path.join(here, "clean"), "--only", "src");
  assert.deepEqual([src.status, src.lines], [0, ["check-layers: src: 0 back-up includes, 0 folder loops"]]);
});

test("a root without the trees and an unknown argument are usage errors", () => {
  const missing = check("--root", here);
  assert.equal(missing.status, 2);
  assert.match(missing.stderr, /src: no such folder/);
  assert.equal(check("--strict").status, 2);
});
