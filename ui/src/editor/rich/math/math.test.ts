import { afterEach, describe, expect, it, vi } from "vitest";
import katex from "katex";
import { FakeEngine } from "../../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../../services/bridge", async (original) => ({
  ...(await original<object>()),
  request: (req: never) => engine.current.request(req),
}));

import { after, closeWriting, markdown, openWriting, press, select, typeText } from "../testWriting";
import { blockTex, formula, mathFence, renderFormula, scanFormulas } from "./formula";
import { mathForExport } from "./engine";
import { mathCaret } from "./view";
import { TYPED_FORMULA, insertMath } from "./editing";
import { parseCarrying } from "../raw";
import { testContext } from "../testContext";

afterEach(closeWriting);

async function open(text: string) {
  const fake = new FakeEngine();
  engine.current = fake;
  return openWriting(fake, text);
}

/** The formulas a paragraph is read with. */
async function carried(text: string): Promise<string[]> {
  const ctx = await testContext();
  const tree = parseCarrying(text, ctx.parse);
  const found: string[] = [];
  const walk = (node: { type: string; value?: string; children?: unknown[] }) => {
    if (node.type === "inlineMath") found.push(node.value!);
    for (const child of (node.children ?? []) as typeof node[]) walk(child);
  };
  walk(tree as never);
  return found;
}

describe("which text is a formula", () => {
  it.each([
    ["It costs $5 and $10 today.", []],
    ["Area $x^2$ here.", ["$x^2$"]],
    ["Say $\\text{costs $5}$ twice.", ["$\\text{costs $5}$"]],
    ["An unbalanced $a{b$ brace.", []],
    ["Escaped \\$x$ stays.", []],
    ["Display $$a+b$$ in a line.", ["$$a+b$$"]],
    ["Paren \\(a+b\\) too.", ["\\(a+b\\)"]],
  ])("%s", async (text, formulas) => {
    expect(await carried(`${text}\n`)).toEqual(formulas);
  });

  it.each([
    ["$$x$$", { tex: "x", display: true }],
    ["\\[x\\]", { tex: "x", display: true }],
    ["\\(x\\)", { tex: "x", display: false }],
    ["  $x$ ", { tex: "x", display: false }],
    ["$$", { tex: "", display: false }],
    ["x$", null],
  ])("%j reads as %j", (source, expected) => {
    expect(formula(source)).toEqual(expected);
  });

  it.each([
    ["$$", "$$"],
    ["$$ x", "$$"],
    ["$$x$$", null],
    ["\\[", "\\]"],
    ["\\[x\\]  ", null],
    ["text", null],
  ])("the line %j opens a block closed by %j", (line, closer) => {
    expect(mathFence(line)).toBe(closer);
  });

  it("finds formulas for the export outside code, blocks whole", () => {
    const found = scanFormulas("A $x$ and $5 and $10.\n\n$$\na\n\nb\n$$\n\n```\n$y$\n```\n\\(z\\)\n");
    expect(found.map((f) => f.source)).toEqual(["$x$", "$$\na\n\nb\n$$", "\\(z\\)"]);
    expect(blockTex("$$\na\n$$")).toBe("\na\n");
  });

  it.each([
    ["$x^2$", true],
    ["$5 and $", false],
    ["a $x$", true],
    ["\\$x$", false],
    ["$x\\$", false],
    ["$ x$", false],
    ["$$a+b$$", true],
  ])("typing the closing dollar of %j draws a formula: %s", (text, fires) => {
    expect(TYPED_FORMULA.test(text)).toBe(fires);
  });
});

describe("drawing formulas", () => {
  it("puts a one-line KaTeX reason on a formula it cannot read", () => {
    expect(() => renderFormula(katex, "\\frac{1", false)).toThrow(/^KaTeX: [^\n]+$/);
    expect(() => renderFormula(katex, "\\undefinedmacro", false)).toThrow(/^KaTeX: Undefined control sequence: \\undefinedmacro$/);
  });

  it.each([
    ["\\href{javascript:alert(1)}{x}"],
    ["\\url{javascript:alert(1)}"],
    ["\\htmlData{foo=bar}{x}"],
    ["\\htmlClass{evil}{x}"],
    ["\\includegraphics{https://example.com/a.png}"],
  ])("draws %s with no active link, picture or attribute", (tex) => {
    let html = "";
    try {
      html = renderFormula(katex, tex, false);
    } catch (error) {
      expect((error as Error).message).toMatch(/^KaTeX: /);
      return;
    }
    // The TeX itself stays as MathML's annotation text; nothing outside it links, loads or marks.
    const drawn = html.replace(/<annotation\b[^>]*>[^<]*<\/annotation>/g, "");
    expect(drawn).not.toMatch(/<a\b|href=|src=|javascript:|data-foo|evil|<img\b/);
  });

  it("keeps the press on the picture just before the closing delimiter", () => {
    expect([mathCaret("$x$"), mathCaret("$$x$$"), mathCaret("\\(x\\)"), mathCaret("plain")]).toEqual([2, 3, 3, 5]);
  });

  it("draws each formula of an export once and leaves a document without formulas alone", async () => {
    expect(await mathForExport("No formulas, $5 and $10.\n")).toBeNull();
    const exported = await mathForExport("$x$ and $x$ and $$x$$ and $\\frac{$.\n\n$$\nx\n$$\n");
    expect(exported!.math.map((f) => [f.tex, f.display])).toEqual([["x", false], ["x", true]]);
    expect(exported!.math[0]!.html).toContain('class="katex"');
    expect(exported!.math_style).toContain("KaTeX_Main");
  });
});

describe("writing formulas", () => {
  it("draws a formula when its closing dollar is typed, and leaves a price alone", async () => {
    const view = await open("Start\n");
    select(view, after(view, "Start"));
    typeText(view, " $x^2$");
    expect(view.doc.child(0).child(1).type.name).toBe("math_inline");
    typeText(view, " costs $5 and $10");
    expect(markdown(view)).toBe("Start $x^2$ costs $5 and $10\n");
  });

  it("opens a formula block for $$ and Enter at the top level only", async () => {
    const view = await open("Text\n\n- item\n");
    select(view, after(view, "Text"));
    press(view, "Enter");
    typeText(view, "$$");
    press(view, "Enter");
    const block = view.view.state.selection.$from.parent;
    expect([block.type.name, block.textContent, view.view.state.selection.$from.parentOffset]).toEqual(["raw_block", "$$\n\n$$", 3]);
    // In a list item the same keys only break the line.
    select(view, after(view, "item"));
    press(view, "Enter");
    typeText(view, "$$");
    press(view, "Enter");
    expect(view.view.state.selection.$from.node(1).type.name).toBe("bullet_list");
    const kinds: string[] = [];
    view.doc.descendants((node) => void (node.type.name === "raw_block" && kinds.push(node.textContent)));
    expect([kinds, view.doc.child(2).childCount]).toEqual([["$$\n\n$$"], 3]);
  });

  it("removes an empty formula when the caret leaves it, and on Backspace at its start", async () => {
    const view = await open("A b $y$ c\n");
    // The format bar's empty `$$`, left at once.
    select(view, after(view, "A "));
    insertMath(view.view.state, view.view.dispatch);
    expect(view.view.state.selection.$from.parent.type.name).toBe("math_inline");
    select(view, 1);
    expect(markdown(view)).toBe("A b $y$ c\n");
    // A formula emptied by hand goes at Backspace on its start.
    let y = -1;
    view.doc.descendants((node, pos) => {
      if (node.type.name === "math_inline") y = pos;
    });
    view.view.dispatch(view.view.state.tr.delete(y + 1, y + 4));
    select(view, y + 1);
    expect(press(view, "Backspace")).toBe(true);
    expect(markdown(view)).toBe("A b  c\n");
  });
});
