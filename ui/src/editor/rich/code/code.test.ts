import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../../services/bridge", async (original) => ({
  ...(await original<object>()),
  request: (req: never) => engine.current.request(req),
}));

import { after, closeWriting, markdown, openWriting, press, select } from "../testWriting";
import { codeLanguages, describe as described, fenceToken, parserOf } from "./languages";
import { CODE_HIGHLIGHT_LINES, codeHighlightKey, overlapping, tokensOf } from "./highlight";
import { formatJson } from "./json";
import { highlightForExport, scanFences } from "./export";

afterEach(closeWriting);

beforeAll(async () => {
  await Promise.all(["js", "python"].map((name) => described(name)!.load()));
});

async function open(text: string) {
  const fake = new FakeEngine();
  engine.current = fake;
  return openWriting(fake, text);
}

const tokenSpans = (root: HTMLElement) => root.querySelectorAll("pre [class*='tok-']").length;

describe("which language a fence names", () => {
  it.each([
    ["py", "Python"],
    ["Python extra words", "Python"],
    ["js", "JavaScript"],
    ["ini", "Properties files"],
    ["text", null],
    ["output", null],
    ["", null],
  ])("%j is %s", (info, name) => {
    expect(described(info)?.name ?? null).toBe(name);
  });

  it("writes a name with a blank as its shortest alias without one, never the name", () => {
    const spaced = codeLanguages.filter((d) => /\s/.test(d.name));
    expect(spaced.length).toBeGreaterThan(0);
    for (const d of spaced) {
      const token = fenceToken(d.name);
      expect(token).not.toMatch(/\s/);
      expect(described(token)?.name).toBe(d.name);
    }
    expect([fenceToken("Properties files"), fenceToken("Python")]).toEqual(["ini", "python"]);
  });
});

describe("colouring", () => {
  it("colours a Python block, leaves plain fences alone, and a block past the line limit plain until a line goes", async () => {
    const long = Array.from({ length: CODE_HIGHLIGHT_LINES + 1 }, (_, i) => `x = ${i % 10}`).join("\n");
    const view = await open(`\`\`\`py\ndef f(): return 1\n\`\`\`\n\n\`\`\`text\ndef f(): return 1\n\`\`\`\n\n\`\`\`python\n${long}\n\`\`\`\n`);
    const blocks = view.view.dom.querySelectorAll("pre");
    expect([...blocks].map((pre) => tokenSpans(pre as HTMLElement))).toEqual([expect.any(Number), 0, 0]);
    expect(tokenSpans(blocks[0] as HTMLElement)).toBeGreaterThan(2);
    // One line fewer: coloured at once.
    const start = after(view, "x = 0\n") - "x = 0\n".length;
    view.view.dispatch(view.view.state.tr.delete(start, start + "x = 0\n".length));
    expect(tokenSpans(view.view.dom.querySelectorAll("pre")[2] as HTMLElement)).toBeGreaterThan(CODE_HIGHLIGHT_LINES);
  });

  it("counts the tokens a range overlaps", () => {
    const tokens = [{ from: 0, to: 2, class: "a" }, { from: 3, to: 5, class: "a" }, { from: 5, to: 9, class: "a" }];
    expect([overlapping(tokens, 0, 9), overlapping(tokens, 1, 4), overlapping(tokens, 2, 3), overlapping(tokens, 8, 20), overlapping([], 0, 5)]).toEqual([3, 2, 0, 1, 0]);
  });

  it("withdraws a block's colours under a selection of 10,000 tokens, keeps them away at 7,500 and brings them back at 6,900", async () => {
    const code = Array.from({ length: 260 }, () => `${"a+".repeat(20)}a;`).join("\n");
    const tokens = tokensOf(code, parserOf("js")!);
    expect(tokens.length).toBeGreaterThan(10_000);
    const view = await open(`\`\`\`js\n${code}\n\`\`\`\n`);
    const start = 1;
    const withdrawn = () => codeHighlightKey.getState(view.view.state)!.withdrawn.length > 0;
    const selectTokens = (count: number) => select(view, start, start + tokens[count - 1]!.to);
    expect(tokenSpans(view.view.dom)).toBe(tokens.length);
    selectTokens(10_000);
    expect([withdrawn(), tokenSpans(view.view.dom)]).toEqual([true, 0]);
    selectTokens(7_500);
    expect(withdrawn()).toBe(true);
    selectTokens(6_900);
    expect([withdrawn(), tokenSpans(view.view.dom)]).toEqual([false, tokens.length]);
  });
});

describe("keys in code", () => {
  it.each([
    ["a tab-indented block", "```\n\tone\ntwo\n```\n", "two", false, "```\n\tone\n\ttwo\n```\n"],
    ["a blank-indented block", "```\none\ntwo\n```\n", "two", false, "```\none\n    two\n```\n"],
    ["two leading blanks", "```\none\n  two\n```\n", "two", true, "```\none\ntwo\n```\n"],
  ])("Tab in %s", async (_name, text, word, shift, written) => {
    const view = await open(text);
    select(view, after(view, word));
    expect(press(view, "Tab", { shift })).toBe(true);
    expect(markdown(view)).toBe(written);
  });

  it("keeps the indent on Enter, and Enter on a blank last line leaves the block without a blank line in the file", async () => {
    const view = await open("```\n  code\n```\n");
    select(view, after(view, "code"));
    press(view, "Enter");
    expect(view.view.state.selection.$from.parent.textContent).toBe("  code\n  ");
    press(view, "Enter");
    expect(view.view.state.selection.$from.parent.type.name).toBe("paragraph");
    expect(markdown(view)).toMatch(/^```\n {2}code\n```\n/);
  });
});

describe("JSON re-indent", () => {
  it.each([
    ['{"id": 12345678901234567890, "a": [1, 2.50e3]}', { ok: true, text: '{\n  "id": 12345678901234567890,\n  "a": [\n    1,\n    2.50e3\n  ]\n}' }],
    ['{"s": "\\u00e9\\n", "e": {}, "l": []}', { ok: true, text: '{\n  "s": "\\u00e9\\n",\n  "e": {},\n  "l": []\n}' }],
    ['{\n  "a": 1,\n}', { ok: false, line: 3, column: 1 }],
    ['[1 2]', { ok: false, line: 1, column: 4 }],
    ["", { ok: false, line: 1, column: 1 }],
  ])("%j", (source, result) => {
    expect(formatJson(source)).toEqual(result);
  });

  it("reads nesting deeper than the call stack goes", () => {
    const depth = 200_000;
    const result = formatJson("[".repeat(depth) + "]".repeat(depth - 1), "");
    expect(result).toEqual({ ok: false, line: 1, column: 2 * depth });
    const formatted = formatJson("[".repeat(depth) + "1" + "]".repeat(depth), "");
    expect(formatted.ok && formatted.text.split("\n").length).toBe(2 * depth + 1);
  });
});

describe("colours for exports", () => {
  it("reads fences and colours identical code once", async () => {
    const text = "```js\nlet a = 1;\n```\n\n~~~js\nlet a = 1;\n~~~\n\n```text\nplain\n```\n\n```\nnone\n```\n";
    expect(scanFences(text).map((f) => f.language)).toEqual(["js", "js", "text"]);
    const coloured = await highlightForExport(text);
    expect(coloured).toHaveLength(1);
    expect(coloured[0]!.parts.map((p) => p[1]).join("")).toBe("let a = 1;");
    expect(coloured[0]!.parts.some(([cls]) => cls.startsWith("tok-"))).toBe(true);
  });
});
