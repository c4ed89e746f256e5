// Shows that scripts/check-editor-layers passes an editor folder whose files
// and units stand in order, and names every planted fault of one that does
// not: a loop of files, loops of units (a file beside a folder of its name
// counted with the folder), a back-up mark on an import that closes no loop
// or on only some of an arrow's imports, and more back-up imports than
// allowed. Run: node tests/layers/check-editor-layers.test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const checker = path.join(here, "..", "..", "scripts", "check-editor-layers");

function check(...args) {
  const run = spawnSync(process.execPath, [checker, ...args], { encoding: "utf8" });
  return { status: run.status, lines: run.stdout.trimEnd().split("\n"), stderr: run.stderr };
}

test("a folder in order passes with its one marked import, comments, strings, styles and tests left out", () => {
  const { status, lines } = check("--root", path.join(here, "editor-clean"));
  assert.deepEqual(lines, ["check-editor-layers: ui/src/editor: 0 file loops, 0 unit loops, 1 back-up imports (at most 5)"]);
  assert.equal(status, 0);
});

test("more marked imports than allowed fail, each named", () => {
  const { status, lines } = check("--root", path.join(here, "editor-clean"), "--back-ups", "0");
  assert.equal(status, 1);
  assert.deepEqual(lines, [
    "ui/src/editor: 1 imports run back up, more than 0:",
    '  editor/rich/tools/ -> editor/rich/controller.ts: ui/src/editor/rich/tools/bar.ts:2 "../controller"',
    "check-editor-layers: ui/src/editor: 0 file loops, 0 unit loops, 1 back-up imports (at most 0)",
  ]);
});

test("every planted fault is named with its file and line", () => {
  const { status, lines } = check("--root", path.join(here, "editor-faulty"));
  assert.equal(status, 1);
  const expected = [
    // A type-only import counts; a multi-line import is named at its module's line.
    "ui/src/editor: file loop: ui/src/editor/rich/one.ts -> ui/src/editor/rich/two.ts -> ui/src/editor/rich/one.ts",
    '  ui/src/editor/rich/two.ts:3 "./one"',
    // A folder is one unit: no file loop, but the units loop.
    "ui/src/editor: unit loop: editor/rich/tools/ -> editor/rich/x.ts -> editor/rich/tools/",
    '  editor/rich/tools/ -> editor/rich/x.ts: ui/src/editor/rich/tools/b.ts:1 "../x"',
    // notes.ts stands with notes/, so y.ts and notes/view.ts loop.
    '  editor/rich/y.ts -> editor/rich/notes/: ui/src/editor/rich/y.ts:1 "./notes"',
    "ui/src/editor/rich/z.ts:1: marked as running back up, but editor/rich/z.ts -> editor/rich/tools/ closes no loop: drop the mark",
    "ui/src/editor/rich/w.ts:2: marked as running back up, but editor/rich/w.ts -> editor/rich/notes/ has unmarked imports too",
    "check-editor-layers: ui/src/editor: 1 file loops, 3 unit loops, 1 back-up imports (at most 5)",
  ];
  for (const line of expected) assert.ok(lines.includes(line), `missing: ${line}\n--- output:\n${lines.join("\n")}`);
});

test("a root without the folder and a bad argument are usage errors", () => {
  const missing = check("--root", here);
  assert.equal(missing.status, 2);
  assert.match(missing.stderr, /ui\/src\/editor: no such folder/);
  assert.equal(check("--back-ups", "many").status, 2);
  assert.equal(check("--strict").status, 2);
});
