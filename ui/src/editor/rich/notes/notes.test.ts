import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../../services/bridge", async (original) => ({
  ...(await original<object>()),
  request: (req: never) => engine.current.request(req),
}));

import { after, closeWriting, markdown, openWriting, press, select, typeText } from "../testWriting";
import { definitionOf, footnoteNumbers } from "./footnotes";
import { setAlert } from "../blocks/format";
import { tocHtml } from "./toc";
import { TYPED_HIGHLIGHT } from "./highlight";

afterEach(closeWriting);

async function open(text: string) {
  const fake = new FakeEngine();
  engine.current = fake;
  return openWriting(fake, text);
}

/** The `data-number` each drawn reference and footnote line shows, in page order. */
function drawnNumbers(root: HTMLElement, selector: string): string[] {
  return [...root.querySelectorAll<HTMLElement>(selector)].map((el) => el.dataset.number ?? "");
}

describe("footnotes", () => {
  it("numbers labels by first citation, the same for any case, and marks an uncited line", async () => {
    const view = await open("One[^a], two[^B], again[^a].\n\n[^b]: Bee.\n\n[^a]: Ay.\n\n[^c]: Nobody cites this.\n");
    expect([...footnoteNumbers(view.doc).entries()]).toEqual([["a", 1], ["b", 2]]);
    expect(drawnNumbers(view.view.dom, "sup.footnote-ref")).toEqual(["1", "2", "1"]);
    expect(drawnNumbers(view.view.dom, ".footnote-def")).toEqual(["2", "1", "?"]);
    expect(view.view.dom.querySelectorAll(".footnote-back")).toHaveLength(2);
    // Numbers are drawn, never written.
    expect(markdown(view)).toBe("One[^a], two[^B], again[^a].\n\n[^b]: Bee.\n\n[^a]: Ay.\n\n[^c]: Nobody cites this.\n");
  });

  it("reads a definition of two paragraphs as raw text, with its white space collapsed for the card", async () => {
    const view = await open("See[^long].\n\n[^long]: First   part.\n\n    Second\n    part.\n");
    expect(view.doc.child(1).type.name).toBe("raw_block");
    expect(definitionOf(view.doc, "LONG")?.text).toBe("First part. Second part.");
  });

  it("adds an empty footnote line at the end for a new label only", async () => {
    const view = await open("Text[^a].\n\n[^a]: Ay.\n");
    select(view, after(view, "Text"));
    typeText(view, "[^new]");
    const last = view.doc.lastChild!;
    expect([last.type.name, last.attrs.label, last.textContent]).toEqual(["footnote_def", "new", ""]);
    expect(view.view.state.selection.$from.parent).toBe(last);
    select(view, after(view, "Ay."));
    typeText(view, " [^a]");
    expect(view.doc.childCount).toBe(3);
    expect(markdown(view)).toBe("Text[^new][^a].\n\n[^a]: Ay. [^a]\n\n[^new]:\n");
  });

  it.each([
    ["a full stop ends the sentence", "[^n].", "Note", "Text[^n].\n\n[^n]: Note\n"],
    ["a question mark and a closing bracket", "[^n]?)", "Note", "Text[^n]?)\n\n[^n]: Note\n"],
    ["a letter begins the footnote", "[^n]", "Note.", "Text[^n]\n\n[^n]: Note.\n"],
    ["an opening bracket begins the footnote", "[^n](", "Note", "Text[^n]\n\n[^n]: (Note\n"],
  ])("after a new reference typed at a paragraph's end, %s", async (_name, typed, note, expected) => {
    const view = await open("Text\n");
    select(view, after(view, "Text"));
    typeText(view, typed);
    expect(view.view.state.selection.$from.parent).toBe(view.doc.lastChild);
    typeText(view, note);
    expect(markdown(view)).toBe(expected);
  });

  it("removes a reference with one Backspace after it", async () => {
    const view = await open("Text[^a] more.\n\n[^a]: Ay.\n");
    select(view, after(view, "Text") + 1);
    expect(press(view, "Backspace")).toBe(true);
    expect(markdown(view)).toBe("Text more.\n\n[^a]: Ay.\n");
  });
});

describe("alerts", () => {
  it.each([
    ["> [!note]\n> Lower case.\n", "note"],
    ["> [!WARNING]\n> Upper case.\n", "warning"],
    ["> \\[!NOTE]\n> Escaped.\n", null],
    ["> [!NOTE] trailing\n> Not a marker line.\n", null],
  ])("%j reads as the alert %s and is written back as read", async (text, kind) => {
    const view = await open(text);
    const quote = view.view.dom.querySelector<HTMLElement>("blockquote")!;
    expect(quote.dataset.alert ?? null).toBe(kind);
    expect(quote.querySelector(".alert-title") !== null).toBe(kind !== null);
    select(view, view.doc.child(0).nodeSize - 2);
    typeText(view, "!");
    expect(markdown(view)).toBe(`${text.slice(0, -1)}!\n`);
  });

  it("keeps a hard break after the marker with the marker line", async () => {
    const text = "> [!TIP]\\\n> After a break.\n";
    const view = await open(text);
    expect(view.view.dom.querySelector<HTMLElement>("blockquote")!.dataset.alert).toBe("tip");
    expect(markdown(view)).toBe(text);
  });

  it("writes [!WARNING] through the command and removes the marker line for a plain quote", async () => {
    const view = await open("> Careful.\n");
    select(view, after(view, "Care"));
    expect(setAlert("warning")(view.view.state, view.view.dispatch)).toBe(true);
    expect(markdown(view)).toBe("> [!WARNING]\n> Careful.\n");
    expect(setAlert(null)(view.view.state, view.view.dispatch)).toBe(true);
    expect(markdown(view)).toBe("> Careful.\n");
  });
});

describe("tasks", () => {
  it("toggles only the clicked box, and refuses in a read-only view", async () => {
    const view = await open("- [ ] one\n- [x] two\n- plain\n");
    const items = [...view.view.dom.querySelectorAll<HTMLElement>("li")];
    expect(items.map((li) => [li.dataset.itemType, li.dataset.checked ?? null])).toEqual([["task", "false"], ["task", "true"], ["list", null]]);
    expect(items[2]!.querySelector<HTMLInputElement>("input")!.hidden).toBe(true);
    items[0]!.querySelector("input")!.click();
    expect(markdown(view)).toBe("- [x] one\n- [x] two\n- plain\n");
    view.setReadOnly(true);
    view.view.dom.querySelectorAll("li")[1]!.querySelector("input")!.click();
    expect(markdown(view)).toBe("- [x] one\n- [x] two\n- plain\n");
    expect(view.view.dom.querySelectorAll<HTMLInputElement>("li input")[1]!.checked).toBe(true);
  });
});

describe("table of contents", () => {
  const h = (level: number, text: string) => ({ level, text, anchor: text.toLowerCase() });

  it.each([
    [[], ""],
    [[h(2, "A"), h(4, "B")], '<nav class="toc" aria-label="T"><ul><li><a href="#a">A</a><ul><li><ul><li><a href="#b">B</a></li></ul></li></ul></li></ul></nav>'],
    [[h(4, "A"), h(2, "B")], '<nav class="toc" aria-label="T"><ul><li><ul><li><ul><li><a href="#a">A</a></li></ul></li></ul></li><li><a href="#b">B</a></li></ul></nav>'],
    [[h(1, "<x> & \"y\"")], '<nav class="toc" aria-label="T"><ul><li><a href="#&lt;x&gt; &amp; &quot;y&quot;">&lt;x&gt; &amp; &quot;y&quot;</a></li></ul></nav>'],
  ])("%j draws %s", (headings, html) => {
    expect(tocHtml(headings, "T")).toBe(html);
  });

  it("draws the headings at a [toc] line and follows a changed outline", async () => {
    const view = await open("[TOC]\n\n## Two\n\n#### Four\n");
    const links = () => [...view.view.dom.querySelectorAll("nav.toc a")].map((a) => a.textContent);
    expect(links()).toEqual(["Two", "Four"]);
    select(view, after(view, "Four"));
    typeText(view, "!");
    await vi.waitFor(() => expect(links()).toEqual(["Two", "Four!"]));
    expect(markdown(view)).toBe("[TOC]\n\n## Two\n\n#### Four!\n");
    // A link in the table goes to its heading and leaves the page where it is.
    const link = view.view.dom.querySelector<HTMLElement>('nav.toc a[href="#two"]')!;
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(view.view.state.selection.$from.parent.textContent).toBe("Two");
  });
});

describe("highlights", () => {
  it.each([
    ["a == b == c", []],
    ["a ==b== c", ["b"]],
    ["a ===b=== c", []],
    ["a \\==b== c", []],
  ])("%j highlights %j", async (text, marked) => {
    const view = await open(`${text}\n`);
    expect([...view.view.dom.querySelectorAll("mark")].map((m) => m.textContent)).toEqual(marked);
    expect(markdown(view)).toBe(`${text}\n`);
  });

  it.each([
    ["==b==", true],
    ["x ==two words==", true],
    ["== b==", false],
    ["==b ==", false],
    ["===b==", false],
    ["\\==b==", false],
    ["==b\\==", false],
  ])("typing the closing == of %j marks it: %s", (text, fires) => {
    expect(TYPED_HIGHLIGHT.test(text)).toBe(fires);
  });

  it("marks typed text and writes it back with its equals signs", async () => {
    const view = await open("Say\n");
    select(view, after(view, "Say"));
    typeText(view, " ==this== now");
    expect(view.view.dom.querySelector("mark")?.textContent).toBe("this");
    expect(markdown(view)).toBe("Say ==this== now\n");
  });
});
