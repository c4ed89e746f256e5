import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { EditorState, type Transaction } from "@milkdown/kit/prose/state";
import type { Node as ProseNode, Schema } from "@milkdown/kit/prose/model";
import type { MarkdownContext } from "./context";
import { MarkdownProjection, SourceRequired, measure, mightFit, refusalText, same } from "./projection";
import { markdownDocuments } from "./readmes";
import { testContext } from "./testContext";
import { replacing, textSegments } from "../find/writingSearch";
import { t } from "../../i18n/translate";

let ctx: MarkdownContext;
beforeAll(async () => {
  ctx = await testContext();
});

const apply = (text: string, c: { from: number; to: number; insert: string }) => text.slice(0, c.from) + c.insert + text.slice(c.to);

/** The first word of three or more letters in a paragraph's plain text, with the document position of its start. */
function firstWord(doc: ProseNode): { at: number; word: string; block: number } | null {
  let found: { at: number; word: string; block: number } | null = null;
  doc.forEach((block, offset, index) => {
    if (found || block.type.name !== "paragraph") return;
    block.forEach((node, inner) => {
      if (found || !node.isText || node.marks.length > 0) return;
      const m = /(?<![\p{L}\p{N}_\\&#-])\p{L}{3,}(?![\p{L}\p{N}_;-])/u.exec(node.text!);
      if (m && !m[0].toLowerCase().includes("q")) found = { at: offset + 1 + inner + m.index, word: m[0], block: index };
    });
  });
  return found;
}

function replaceWord(doc: ProseNode, at: number, word: string, by: string): ProseNode {
  const state = EditorState.create({ doc });
  return state.apply(state.tr.insertText(by, at, at + word.length)).doc;
}

function markdownFiles(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    const stat = statSync(path);
    if (stat.isDirectory()) markdownFiles(path, out);
    else if (/\.md$/i.test(name) && stat.size > 0) out.push(path);
  }
  return out;
}

describe("real Markdown files", () => {
  it("keeps every byte of each README it takes, edited one word, unedited and undone", () => {
    const files = markdownFiles(join(__dirname, "../../../node_modules"));
    expect(files.length).toBeGreaterThan(100);
    let taken = 0;
    const failures: string[] = [];
    const rewritten: string[] = [];
    // Every other file keeps the run short; the sample is the same on every run.
    const sample = files.sort().filter((_, i) => i % 2 === 0);
    for (const file of sample) {
      // The session holds text with LF line ends, whatever the file had.
      const text = readFileSync(file, "utf8").replace(/\r\n?/g, "\n");
      let projection: MarkdownProjection;
      try {
        projection = new MarkdownProjection(text, ctx);
      } catch (error) {
        if (!(error instanceof SourceRequired)) failures.push(`${file}: ${String(error)}`);
        continue;
      }
      taken++;
      const original = projection.doc;
      if (projection.prepare(original) !== null) failures.push(`${file}: unchanged document gives a change`);
      const word = firstWord(original);
      if (!word) continue;
      const edited = replaceWord(original, word.at, word.word, "QQQQ");
      const prepared = projection.prepare(edited);
      if (!prepared) {
        failures.push(`${file}: no change for an edit`);
        continue;
      }
      const { change } = prepared;
      const span = projection.blocks[word.block]!;
      if (change.from < span.from || change.to > span.to) {
        failures.push(`${file}: the change ${JSON.stringify(change)} reaches outside the edited paragraph`);
        continue;
      }
      // Where the paragraph's own hand is not the writer's, it is written anew from the word on.
      if (text.slice(change.from, change.to) !== word.word || change.insert !== "QQQQ") rewritten.push(file);
      prepared.accept();
      const back = projection.prepare(original);
      const restored = back ? apply(apply(text, change), back.change) : apply(text, change);
      if (restored !== text) failures.push(`${file}: undo does not give the original bytes`);
    }
    console.log(`real files: ${sample.length} of ${files.length}, taken: ${taken}, edited paragraphs written anew: ${rewritten.length}`, rewritten);
    expect(failures).toEqual([]);
    expect(taken).toBeGreaterThan(sample.length / 2);
    expect(rewritten.length).toBeLessThan(taken / 20);
  }, 300_000);
});

/** Whether a refusal is the writer's: what it wrote back read otherwise, where no syntax the writing view cannot keep explains it. */
const writersOwn = (error: SourceRequired) =>
  error.key === "ui.sourceMapping" || error.key === "ui.sourceRequired" || (error.key === "ui.sourceRoundtrip" && error.at?.reason === "other");

describe("the documents' Markdown files", () => {
  it("open in the writing view, or are refused for syntax it leaves to the source view, never for what its writer writes", () => {
    const files = markdownDocuments();
    expect(files.length).toBeGreaterThan(300);
    const census = new Map<string, number>();
    const writers: string[] = [];
    for (const [path, text] of files) {
      let kind = "taken";
      try {
        new MarkdownProjection(text.replace(/\r\n?/g, "\n"), ctx);
      } catch (error) {
        if (!(error instanceof SourceRequired)) throw error;
        kind = `${error.key}${error.at ? ` ${error.at.reason}` : ""}`;
        if (writersOwn(error)) writers.push(`${path}:${error.at?.line ?? "?"}: ${kind}`);
      }
      census.set(kind, (census.get(kind) ?? 0) + 1);
    }
    console.log(`the documents' Markdown files: ${JSON.stringify(Object.fromEntries(census))}`);
    expect(writers).toEqual([]);
  }, 300_000);
});

/** The projection's change for `text` with `from`..`to` of the first paragraph's text replaced by `by`. */
function edit(text: string, find: string, by: string): string {
  const projection = new MarkdownProjection(text, ctx);
  let at = -1;
  projection.doc.descendants((node, pos) => {
    if (at < 0 && node.isText && node.text!.includes(find)) at = pos + node.text!.indexOf(find);
    return at < 0;
  });
  expect(at, `"${find}" in ${JSON.stringify(text)}`).toBeGreaterThanOrEqual(0);
  const state = EditorState.create({ doc: projection.doc });
  const prepared = projection.prepare(state.apply(state.tr.insertText(by, at, at + find.length)).doc)!;
  return apply(text, prepared.change);
}

describe("the file's hand in an edited block", () => {
  it.each([
    ["bullets on every level", "* one\n* two\n  * deep\n", "one", "won", "* won\n* two\n  * deep\n"],
    ["five = underline", "Title\n=====\n\nText\n", "Title", "Heading", "Heading\n=====\n\nText\n"],
    ["closing hashes", "## Title ##\n", "Title", "Name", "## Name ##\n"],
    ["a done task as [X]", "- [X] done\n- [ ] open\n", "open", "shut", "- [X] done\n- [ ] shut\n"],
    ["entities", "Non&nbsp;breaking &copy; here\n", "here", "there", "Non&nbsp;breaking &copy; there\n"],
    ["an entity also typed as itself", "A &copy; and © here\n", "here", "there", "A © and © there\n"],
    ["intraword underscores", "Call snake_case_name _now_ x\n", "Call", "Use", "Use snake_case_name _now_ x\n"],
    ["a dollar pair in text", "Costs \\$\\$ here\n", "here", "there", "Costs \\$\\$ there\n"],
    ["an alert marker", "> [!NOTE]\n> Read this\n", "Read", "See", "> [!NOTE]\n> See this\n"],
    ["a bare address", "Visit https://example.com today\n", "today", "now", "Visit https://example.com now\n"],
    ["a bare host", "Visit www.example.com today\n", "today", "now", "Visit www.example.com now\n"],
    ["empty fenced code with blank lines", "- item\n\n  ```\n\n\n  ```\n", "item", "thing", "- thing\n\n  ```\n\n\n  ```\n"],
    ["an empty table cell", "| a | b |\n| - | - |\n| 1 |   |\n", "1", "2", "| a | b |\n| - | - |\n| 2 |   |\n"],
  ])("%s", (_name, text, find, by, expected) => {
    expect(edit(text, find, by)).toBe(expected);
  });
});

/** The document position of the first `find` in the text of `doc`. */
function positionOf(doc: ProseNode, find: string): number {
  let at = -1;
  doc.descendants((node, pos) => {
    if (at < 0 && node.isText && node.text!.includes(find)) at = pos + node.text!.indexOf(find);
    return at < 0;
  });
  expect(at, `"${find}" in the document`).toBeGreaterThanOrEqual(0);
  return at;
}

type Edit = (state: EditorState, schema: Schema) => Transaction;

const typed = (find: string, by: string): Edit => (state) => {
  const at = positionOf(state.doc, find);
  return state.tr.insertText(by, at, at + find.length);
};

const marked = (find: string, mark: string): Edit => (state, schema) => {
  const at = positionOf(state.doc, find);
  return state.tr.addMark(at, at + find.length, schema.marks[mark]!.create());
};

/** Every match of `pattern` in the view's text replaced by `by` (with `$1`), as the find panel's Replace all does it. */
const replacedAll = (pattern: RegExp, by: string): Edit => (state) => {
  const changes = textSegments(state.doc).flatMap((segment) =>
    [...segment.text.matchAll(pattern)].map((m) => ({ from: segment.from + m.index, to: segment.from + m.index + m[0].length, insert: m[0].replace(new RegExp(pattern.source, pattern.flags.replace("g", "")), by) })));
  return replacing(state.tr, changes);
};

const rebuilt = (blocks: (schema: Schema) => ProseNode[]): Edit => (state, schema) => state.tr.replaceWith(0, state.doc.content.size, blocks(schema));

/** Two empty bullet items, each its own list. */
const twoEmptyLists = (schema: Schema) => {
  const { bullet_list: list, list_item: item, paragraph } = schema.nodes;
  const one = () => list!.create(null, item!.create({ spread: false }, paragraph!.create()));
  return [one(), one()];
};

describe("what the writing view writes reads back as the page", () => {
  it.each<[string, string, Edit, string]>([
    ["Replace all in a code span's whole text keeps it code", "Convert `html` files.\n", replacedAll(/\b(X?HT|X)ML\b/gi, "<$1-ml>"), "Convert `<ht-ml>` files.\n"],
    ["a replacement with a backtick in code widens the fence", "Run `cmd` now.\n", replacedAll(/cmd/g, "a`b"), "Run ``a`b`` now.\n"],
    [
      "Replace all escapes every match alike and keeps an untouched destination's parentheses",
      "Reads XML, EPUB/XHTML and XHTML (see [groff_man(7)](groff_man(7)))\n",
      replacedAll(/\b(X?HT|X)ML\b/g, "<$1-ml>"),
      "Reads \\<X-ml>, EPUB/\\<XHT-ml> and \\<XHT-ml> (see [groff_man(7)](groff_man(7)))\n",
    ],
    ["text before a link that would start a heading", "Look [here](x)\n", typed("Look", "#"), "\\# [here](x)\n"],
    ["a code span over a line break with a tag inside", "A `code\n<b>` span.\n", typed("span.", "spans."), "A `code\n<b>` spans.\n"],
    // Python's NEWS: lines that go on a code span with a mark or a number that opens no block.
    ["a code span going on with an option", "Use (``g++\n  -Wold-style-cast``) here.\n", typed("here.", "there."), "Use (`g++\n  -Wold-style-cast`) there.\n"],
    ["a code span going on with a long option", "Run ``./configure\n  --with-pydebug`` now.\n", typed("now.", "then."), "Run `./configure\n  --with-pydebug` then.\n"],
    ["a code span whose last line is a star before its backticks", "Of type ``const char\n*`` now.\n", typed("now.", "then."), "Of type `const char\n*` then.\n"],
    ["a code span going on with a number that marks no item", "As ``lambda:\n1.0`` is.\n", typed("is.", "was."), "As `lambda:\n1.0` was.\n"],
    ["a loose item opening with fenced code", "- ```\n  x\n  ```\n\n  is\n", typed("is", "was"), "- ```\n  x\n  ```\n\n  was\n"],
    ["emphasis ending in a full stop before a letter", "Say x.y now.\n", marked("x.", "emphasis"), "Say *x.*&#x79; now.\n"],
    ["strong text ending in a full stop before a letter", "Say x.y now.\n", marked("x.", "strong"), "Say **x.**&#x79; now.\n"],
    ["struck text ending in a full stop before a letter", "Say x.y now.\n", marked("x.", "strike_through"), "Say ~~x.~~&#x79; now.\n"],
    ["emphasis opening with a full stop after a letter", "Say y.x now.\n", marked(".x", "emphasis"), "Say &#x79;*.x* now.\n"],
    ["emphasis of an emoji after an intraword underscore", "Say a_b😀 now.\n", marked("😀", "emphasis"), "Say a\\_&#x62;*😀* now.\n"],
    ["struck text of an emoji after a letter", "Say b😀 now.\n", marked("😀", "strike_through"), "Say &#x62;~~😀~~ now.\n"],
    ["two lists of one empty item each", "Text\n", rebuilt(twoEmptyLists), "*\n\n-\n"],
  ])("%s", (_name, source, edit, expected) => {
    const projection = new MarkdownProjection(source, ctx);
    const state = EditorState.create({ doc: projection.doc });
    const doc = state.apply(edit(state, ctx.schema)).doc;
    const written = apply(source, projection.prepare(doc)!.change);
    expect(written).toBe(expected);
    const back = new MarkdownProjection(written, ctx).doc;
    expect(back.childCount).toBe(doc.childCount);
    doc.forEach((block, _offset, i) => expect(same(back.child(i), block), `block ${i}: ${JSON.stringify(back.child(i).toJSON())}`).toBe(true));
  });
});

/** A soft line break (written as a bare line end) put in before `find`. */
const brokenBefore = (find: string): Edit => (state, schema) => state.tr.insert(positionOf(state.doc, find), schema.nodes.hardbreak!.create({ isInline: true }));

describe("blanks the writer types at a mark's edge or a line's start", () => {
  it.each<[string, string, Edit[], string]>([
    ["italic over a soft line break and the words after it", "w0141 w0142 w0143.\n", [brokenBefore(" w0143"), marked(" w0143.", "emphasis")], "w0141 w0142\n*w0143.*\n"],
    ["struck blanks alone", "a b\n", [marked(" ", "strike_through")], "a b\n"],
    ["a blank typed at a paragraph's start", "Added.\n", [typed("Added", " Added")], "Added.\n"],
    ["a blank typed after a soft line break", "w0142 w0143.\n", [brokenBefore(" w0143")], "w0142\nw0143.\n"],
  ])("%s", (_name, source, edits, expected) => {
    const projection = new MarkdownProjection(source, ctx);
    let state = EditorState.create({ doc: projection.doc });
    for (const edit of edits) state = state.apply(edit(state, ctx.schema));
    const prepared = projection.prepare(state.doc);
    const written = prepared ? apply(source, prepared.change) : source;
    expect(written).toBe(expected);
    expect(written).not.toContain("&#");
    const back = new MarkdownProjection(written, ctx).doc;
    expect(back.textContent.replace(/\s+/g, " ")).toBe(state.doc.textContent.replace(/\s+/g, " ").trim());
  });
});

/** The refusal of `text`, or undefined when the writing view takes it. */
function refusalOf(text: string): SourceRequired | undefined {
  try {
    new MarkdownProjection(text, ctx);
  } catch (caught) {
    return caught as SourceRequired;
  }
  return undefined;
}

const paragraphs = (n: number) => Array.from({ length: n }, (_, i) => `Paragraph ${i + 1}.`).join("\n\n") + "\n";

describe("documents the writing view refuses", () => {
  it.each([
    ["1,048,577 characters", "a".repeat(1_048_577), "ui.sourceCharacters", undefined],
    ["a 20,001-unit line", `# T\n\n${"a".repeat(20_001)}\n`, "ui.sourceLongLine", { line: 3, reason: "longLine", detail: "20001" }],
    ["2,001 paragraphs", paragraphs(2001), "ui.sourceBlocks", { line: 4001, reason: "tooManyBlocks" }],
    ["a table row wider than its header", "| a |\n| - |\n| 1 | 2 | 3 |\n", "ui.sourceRoundtrip", { line: 3, reason: "tableExtraCells", detail: "2" }],
    ["a definition inside a quote", "> [x]: http://x\n", "ui.sourceSyntax", { line: 1, reason: "nestedDefinition" }],
    ["an unclosed container", "::: note\ntext\n", "ui.sourceExtensions", { line: 1, reason: "unsupported", detail: ":::" }],
    ["a quote 10,000 levels deep", `${">".repeat(10_000)} deep\n`, "ui.sourceNesting", { line: 1, reason: "tooDeep", detail: "10000" }],
    ["a quote 101 levels deep below others", `# T\n\n> one\n\n${"> ".repeat(101)}deep\n`, "ui.sourceNesting", { line: 5, reason: "tooDeep", detail: "101" }],
  ])("%s", (_name, text, key, at) => {
    const error = refusalOf(text);
    expect(error).toBeInstanceOf(SourceRequired);
    expect(error?.key).toBe(key);
    expect(error?.at).toEqual(at);
  });

  it("shows the head of a text whose labels are defined after it as the whole shows its first blocks", async () => {
    const ctx = await testContext();
    const head = "# Title\n\nSee [the guide][g], [notes] and a note[^n].\n\n* one\n* [two]\n\n";
    const text = `${head}More text.\n\n${"A paragraph.\n\n".repeat(20)}[g]: https://example.com "Guide"\n[notes]: ./notes.md\n\n[^n]: A note.\n`;
    const shown = MarkdownProjection.head(text, head.length, ctx);
    const whole = new MarkdownProjection(text, ctx);
    expect(shown.blocks.map((b) => [b.from, b.to])).toEqual(whole.blocks.slice(0, 3).map((b) => [b.from, b.to]));
    expect(shown.doc.childCount).toBe(3);
    shown.doc.forEach((node, _offset, i) => expect(node.eq(whole.doc.child(i)), `block ${i}`).toBe(true));
  });

  it("counts 3,000 loose items of one list as one block", () => {
    const list = Array.from({ length: 3000 }, (_, i) => `- item ${i}`).join("\n\n") + "\n";
    expect(measure(list).blocks).toBe(1);
    expect(new MarkdownProjection(list, ctx).doc.childCount).toBe(1);
  });

  it("opens a document the quick count puts over the limit, when the parser does not", () => {
    // Every line after a blank line looks like a block start, but the comment runs over all of them.
    const text = `<!--\n\n${Array.from({ length: 2500 }, (_, i) => `note ${i}`).join("\n\n")}\n-->\n\nText\n`;
    expect(measure(text).blocks).toBeGreaterThan(2000);
    expect(new MarkdownProjection(text, ctx).doc.childCount).toBe(2);
  });

  it("refuses one the quick count puts under it, with the blocks it missed", () => {
    // A heading right above a paragraph is one block to the quick count and two to the parser.
    const text = Array.from({ length: 1010 }, (_, i) => `# H${i}\nText ${i}`).join("\n\n") + "\n";
    expect(measure(text).blocks).toBe(1010);
    const error = refusalOf(text);
    expect(error?.key).toBe("ui.sourceBlocks");
    expect(error?.budget?.missed).toBe(1010);
    expect(mightFit(error, text)).toBe(false);
    const shorter = text.split("\n\n").slice(0, 990).join("\n\n");
    expect(mightFit(error, shorter)).toBe(true);
    expect(error?.at).toEqual({ line: 3001, reason: "tooManyBlocks" });
    expect(refusalText(error)).toBe(t("ui.sourceAt", { line: 3001, reason: t("ui.sourceReasonTooManyBlocks") }));
  });
});
