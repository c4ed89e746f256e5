/**
 * The writing view's edits as pandoc reads them: a real file with one word
 * changed in the writing view reads, to pandoc's `commonmark_x`, as the
 * original with that word changed and nothing else.
 */
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, expect, it } from "vitest";
import { EditorState } from "@milkdown/kit/prose/state";
import type { MarkdownContext } from "./context";
import { MarkdownProjection, SourceRequired } from "./projection";
import { testContext } from "./testContext";

let ctx: MarkdownContext;
beforeAll(async () => {
  ctx = await testContext();
});

function markdownFiles(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    const stat = statSync(path);
    if (stat.isDirectory()) markdownFiles(path, out);
    else if (/\.md$/i.test(name) && stat.size > 0 && stat.size < 16_000) out.push(path);
  }
  return out;
}

const pandoc = (text: string) => execFileSync("pandoc", ["-f", "commonmark_x", "-t", "json"], { input: text, encoding: "utf8", maxBuffer: 64 << 20, env: { ...process.env, LANG: "C.UTF-8", LC_ALL: "C.UTF-8" } });

it("changes, as pandoc reads the file, only the word typed in the writing view", () => {
  // A sample of the real files the round-trip test reads, the same on every run.
  const files = markdownFiles(join(__dirname, "../../../node_modules")).sort().filter((_, i) => i % 25 === 0);
  let compared = 0;
  const differ: string[] = [];
  for (const file of files) {
    const text = readFileSync(file, "utf8").replace(/\r\n?/g, "\n");
    let projection: MarkdownProjection;
    try {
      projection = new MarkdownProjection(text, ctx);
    } catch (error) {
      if (error instanceof SourceRequired) continue;
      throw error;
    }
    let at = -1;
    let word = "";
    projection.doc.descendants((node, pos) => {
      if (at >= 0 || !node.isText || node.marks.length > 0 || projection.doc.resolve(pos).parent.type.name !== "paragraph") return at < 0;
      const m = /(?<![\p{L}\p{N}_\\&#-])\p{L}{4,}(?![\p{L}\p{N}_;-])/u.exec(node.text!);
      if (m && !/q/i.test(m[0])) {
        at = pos + m.index;
        word = m[0];
      }
      return at < 0;
    });
    if (at < 0) continue;
    const state = EditorState.create({ doc: projection.doc });
    const prepared = projection.prepare(state.apply(state.tr.insertText("QQQQ", at, at + word.length)).doc)!;
    const edited = text.slice(0, prepared.change.from) + prepared.change.insert + text.slice(prepared.change.to);
    compared++;
    const before = pandoc(text).split(word).join("\u0000");
    const after = pandoc(edited).split(word).join("\u0000").split("QQQQ").join("\u0000");
    if (before !== after) differ.push(file);
  }
  expect(compared).toBeGreaterThan(5);
  expect(differ).toEqual([]);
}, 300_000);
