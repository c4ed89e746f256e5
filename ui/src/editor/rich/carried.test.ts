import { beforeAll, describe, expect, it } from "vitest";
import { EditorState } from "@milkdown/kit/prose/state";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { MarkdownContext } from "./context";
import { verbatim } from "./inline";
import { MarkdownProjection } from "./projection";
import { testContext } from "./testContext";

let ctx: MarkdownContext;
beforeAll(async () => {
  ctx = await testContext();
});

/** Every node and mark name in the document, once each. */
function names(doc: ProseNode): Set<string> {
  const out = new Set<string>();
  doc.descendants((node) => {
    out.add(node.type.name);
    for (const mark of node.marks) out.add(mark.type.name);
  });
  return out;
}

/** The file after `find` (in the first text that holds it) is replaced by `by` in the writing view. */
function edited(projection: MarkdownProjection, text: string, find: string, by: string): string {
  let at = -1;
  projection.doc.descendants((node, pos) => {
    if (at < 0 && node.isText && node.text!.includes(find) && !node.marks.length && node.type.name === "text") {
      const parent = projection.doc.resolve(pos).parent;
      if (parent.type.name !== "math_inline") at = pos + node.text!.indexOf(find);
    }
    return at < 0;
  });
  expect(at, `"${find}" in ${JSON.stringify(text)}`).toBeGreaterThanOrEqual(0);
  const state = EditorState.create({ doc: projection.doc });
  const prepared = projection.prepare(state.apply(state.tr.insertText(by, at, at + find.length)).doc)!;
  return text.slice(0, prepared.change.from) + prepared.change.insert + text.slice(prepared.change.to);
}

describe("syntax carried as it was written", () => {
  it.each([
    // name, file, what the view holds (a "!" before a name: must not), word, by, file after the edit
    ["a lower-case note alert", "> [!note]\n> Read this\n", ["blockquote"], "Read", "See", "> [!note]\n> See this\n"],
    ["an escaped marker stays a plain quote", "> \\[!NOTE]\n> Read\n", ["blockquote"], "Read", "See", "> \\[!NOTE]\n> See\n"],
    ["an alert marker followed by a hard break", "> [!WARNING]\\\n> Mind it\n", ["blockquote"], "Mind", "Heed", "> [!WARNING]\\\n> Heed it\n"],
    ["an alert over code", "> [!TIP]\n> `x` works\n", ["blockquote", "inlineCode"], "works", "runs", "> [!TIP]\n> `x` runs\n"],
    ["prices stay text", "Costs $5 and $10 now\n", ["!math_inline"], "now", "today", "Costs $5 and $10 today\n"],
    ["dollar formulas", "Let $x^2$ and $$y$$ be\n", ["math_inline"], "be", "go", "Let $x^2$ and $$y$$ go\n"],
    ["a formula in strong text", "**$x$ bold** here\n", ["math_inline", "strong"], "here", "there", "**$x$ bold** there\n"],
    ["backslash-parenthesis formulas", "Solve \\(a+b\\) fast\n", ["math_inline"], "fast", "now", "Solve \\(a+b\\) now\n"],
    ["an entity beside a formula leaves the text as read", "&copy; \\(x\\) here\n", ["!math_inline"], "here", "there", "&copy; (x) there\n"],
    ["an escaped dollar formula stays escaped", "Not \\$x$ here\n", ["!math_inline"], "here", "there", "Not \\$x$ there\n"],
    ["wiki links and embeds", "See [[Home Page]] and ![[a.png]] ok\n", ["html"], "ok", "fine", "See [[Home Page]] and ![[a.png]] fine\n"],
    ["footnote references and lines", "Note[^a] here.\n\n[^a]: The *note*.\n[^B]: Another.\n", ["footnote_ref", "footnote_def"], "Another", "Other",
      "Note[^a] here.\n\n[^a]: The *note*.\n[^B]: Other.\n"],
    ["a long footnote stays raw", "Text[^x] here.\n\n[^x]: One.\n\n    Two.\n", ["raw_block", "!footnote_def"], "here", "there", "Text[^x] there.\n\n[^x]: One.\n\n    Two.\n"],
    ["a highlighted word", "A ==word== here\n", ["highlight"], "here", "there", "A ==word== there\n"],
    ["a comparison highlights nothing", "a == b == c\n", ["!highlight"], "c", "d", "a == b == d\n"],
    ["three equals signs highlight nothing", "A ===word=== here\n", ["!highlight"], "here", "there", "A ===word=== there\n"],
    ["bold next to CJK punctuation", "這是**「重點」**文字，好\n", ["strong"], "好", "對", "這是**「重點」**文字，對\n"],
    ["strikethrough next to CJK punctuation", "這是~~「刪除」~~文字，好\n", ["strike_through"], "好", "對", "這是~~「刪除」~~文字，對\n"],
    ["a badge row keeps its lines", "Badges here\n[![a][1]][2]\n[![b][1]][2]\n\n[1]: http://a\n[2]: http://b\n", ["html", "raw_block"], "here", "now",
      "Badges now\n[![a][1]][2]\n[![b][1]][2]\n\n[1]: http://a\n[2]: http://b\n"],
  ])("%s", (_name, text, holds, find, by, expected) => {
    const projection = new MarkdownProjection(text, ctx);
    const seen = names(projection.doc);
    for (const name of holds) {
      if (name.startsWith("!")) expect(seen.has(name.slice(1)), name).toBe(false);
      else expect(seen.has(name), name).toBe(true);
    }
    expect(projection.prepare(projection.doc)).toBeNull();
    expect(edited(projection, text, find, by)).toBe(expected);
  });

  it("writes an edited alert's marker exactly as the file had it, and the quote's other blocks after it", () => {
    const text = "> [!Important]\n>\n> First.\n>\n> Second.\n";
    const projection = new MarkdownProjection(text, ctx);
    expect(projection.doc.firstChild!.attrs.alert).toBe("[!Important]");
    expect(edited(projection, text, "Second", "Last")).toBe("> [!Important]\n> First.\n>\n> Last.\n");
  });
});

describe("text the reader gives as the source wrote it", () => {
  it.each([
    ["a\nb", "a\nb", true],
    ["a\n b", "a\n b", false],
    ["a\n>b", "a\n>b", false],
    ["a\n\tb", "a\n\tb", false],
    ["a\nb", "a\n> b", true],
    ["a\nb", "a  \nb", true],
    ["a\nb", "a\nc", false],
    ["a", "a\nb", false],
  ])("%j from %j: %s", (value, source, expected) => {
    expect(verbatim(value, source)).toBe(expected);
  });
});
