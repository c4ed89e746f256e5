import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorSelection, EditorState, Text } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { history, redo, undo } from "@codemirror/commands";
import { sourcePort } from "./sourcePort";
import { createSourceView, type SourceChange, type SourceView } from "./sourceView";
import { LONG_LINE_LIMIT, countLongLines, longLineCount } from "./longLines";
import { COLOUR_LIMIT, colourAllowed } from "./colouring";
import { markdownKey, opensLine, passedThrough, setMarkdownKeysPassThrough } from "./markdownKeys";
import { readOnlyGuard } from "./readOnly";
import { diskReload, editFromElsewhere, editSource } from "../session/annotations";
import { markRefusedLine, refusedLine } from "./refusedLine";
import { rewriteSourceLine, selectSourceLine } from "./landing";
import { leadingWidth } from "./wrapping";
import { RTL } from "./direction";
import { wordAt } from "./wordAt";
import { lineSpan } from "./selectionGestures";
import { installTypewriter, typewriterScroll } from "./typewriter";
import { setShortcuts } from "../commands/shortcuts";
import { releasedToCommands } from "../commands/release";

let mounted: SourceView[] = [];
afterEach(() => {
  for (const m of mounted) m.destroy();
  mounted = [];
  setShortcuts(null);
  setMarkdownKeysPassThrough(false);
  vi.useRealTimers();
});

function mount(text: string, extra: Partial<Parameters<typeof createSourceView>[0]> = {}) {
  const changes: Array<[SourceChange[], string]> = [];
  const parent = document.createElement("div");
  document.body.append(parent);
  const source = createSourceView({
    parent, text, kind: "markdown", name: "a.md", path: "/w/a.md", bytes: text.length,
    readOnly: false, wrap: true, lang: "en", mac: false,
    onChanges: (list, from) => changes.push([list, from]),
    ...extra,
  });
  mounted.push(source);
  return { source, view: source.view, changes };
}

describe("long lines", () => {
  const long = "x".repeat(LONG_LINE_LIMIT + 1);
  const edge = "y".repeat(LONG_LINE_LIMIT);

  it("counts only lines over the limit", () => {
    expect(countLongLines(Text.of([edge, long, "a"]))).toBe(1);
  });

  it("keeps the count from the lines a change touches", () => {
    let state = EditorState.create({ doc: "a\nb\nc", extensions: longLineCount });
    state = state.update({ changes: { from: 0, to: 1, insert: `${long}\n${long}` } }).state;
    expect(state.field(longLineCount)).toBe(2);
    const second = state.doc.line(2);
    state = state.update({ changes: { from: second.from - 1, to: second.to } }).state;
    expect(state.field(longLineCount)).toBe(1);
    state = state.update({ changes: [{ from: 0, insert: "z" }, { from: 3, insert: "q" }] }).state;
    expect(state.field(longLineCount)).toBe(1);
    expect(state.field(longLineCount)).toBe(countLongLines(state.doc));
  });

  it("turns wrapping and colours off only after the text rests", () => {
    vi.useFakeTimers();
    const told: boolean[] = [];
    const { source, view } = mount("a", { onLongLines: (on) => told.push(on) });
    expect(source.longLines).toBe(false);
    view.dispatch({ changes: { from: 1, insert: long } });
    view.dispatch({ changes: { from: 1, to: 1 + long.length } });
    vi.advanceTimersByTime(400);
    expect(told).toEqual([false]);
    view.dispatch({ changes: { from: 1, insert: long } });
    vi.advanceTimersByTime(299);
    expect(source.longLines).toBe(false);
    vi.advanceTimersByTime(1);
    expect(source.longLines).toBe(true);
    expect(told).toEqual([false, true]);
    expect(view.dom.querySelector(".cm-lineWrapping")).toBeNull();
  });

  it("leaves a text with a long line unwrapped from the first layout, and says so at once", () => {
    const told: boolean[] = [];
    const { source, view } = mount(`a\n${long}`, { onLongLines: (on) => told.push(on) });
    expect(source.longLines).toBe(true);
    expect(told).toEqual([true]);
    expect(view.contentDOM.classList.contains("cm-lineWrapping")).toBe(false);
    const short = mount("a").view;
    expect(short.contentDOM.classList.contains("cm-lineWrapping")).toBe(true);
  });

  it("pins the line numbers only while the text can scroll sideways, in the flow of the text", () => {
    const gutter = (view: EditorView) => view.dom.querySelector<HTMLElement>(".cm-gutters")!;
    const scrollSideways = (view: EditorView, x: number) => {
      view.scrollDOM.scrollLeft = x;
      view.scrollDOM.dispatchEvent(new Event("scroll"));
    };
    // Pinned, the gutter is shifted back by as far as the text scrolled; never a sticky layer.
    const pinned = (view: EditorView) => {
      scrollSideways(view, 120);
      const shifted = gutter(view).style.translate === "120px 0";
      scrollSideways(view, 0);
      expect(gutter(view).style.translate).toBe("");
      expect(gutter(view).style.position).not.toBe("sticky");
      return shifted;
    };
    const wrapped = mount("a");
    expect(pinned(wrapped.view)).toBe(false);
    wrapped.source.setWrap(false);
    expect(pinned(wrapped.view)).toBe(true);
    scrollSideways(wrapped.view, 80);
    wrapped.source.setWrap(true);
    expect(gutter(wrapped.view).style.translate).toBe("");
    expect(pinned(wrapped.view)).toBe(false);
    expect(pinned(mount(`a\n${long}`).view)).toBe(true);
    expect(pinned(mount("a", { wrap: false }).view)).toBe(true);
  });

  it("colours below 10 MiB only", () => {
    const input = { kind: "markdown" as const, name: "a.md", longLines: false };
    expect(colourAllowed({ ...input, bytes: COLOUR_LIMIT })).toBe(false);
    expect(colourAllowed({ ...input, bytes: COLOUR_LIMIT - 1 })).toBe(true);
    expect(colourAllowed({ ...input, bytes: 10, longLines: true })).toBe(false);
  });
});

describe("changes handed to the session", () => {
  it("hands local edits over in offsets of the text before them", () => {
    const { view, changes } = mount("hello world");
    view.dispatch({ changes: [{ from: 0, to: 5, insert: "bye" }, { from: 11, insert: "!" }] });
    expect(changes).toEqual([[[{ from: 0, to: 5, insert: "bye" }, { from: 11, to: 11, insert: "!" }], "source"]]);
  });

  it("applies remote edits, passing on their source, never a reload", () => {
    const { source, view, changes } = mount("abc");
    source.applyRemote([{ from: 1, to: 2, insert: "X" }], { source: "writing" });
    source.applyRemote([{ from: 0, to: 3, insert: "disk" }], { source: "source", reload: true });
    expect(view.state.doc.toString()).toBe("disk");
    expect(changes).toEqual([[[{ from: 1, to: 2, insert: "X" }], "writing"]]);
  });

  it("puts the caret where an undone edit from the writing view was, and leaves the writer's own caret where it stood", () => {
    const text = "First line.\n\nSecond line.\n";
    const edit = [{ from: 25, to: 25, insert: " w7 w8." }];
    // The mounted view, and the state the session keeps while no source view is built.
    const { view } = mount(text, { anchor: 0 });
    sourcePort(view).apply(edit, "writing");
    let kept = EditorState.create({ doc: text, extensions: history() });
    for (const tr of editFromElsewhere(kept, edit, [editSource.of("writing")])) kept = tr.state;
    expect(view.state.selection.main.head).toBe(0);
    expect(kept.selection.main.head).toBe(0);
    view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length) });
    expect(undo(view)).toBe(true);
    expect(view.state.doc.toString()).toBe(text);
    expect(view.state.selection.main.head).toBe(25);
    expect(redo(view)).toBe(true);
    expect(view.state.doc.toString()).toBe("First line.\n\nSecond line. w7 w8.\n");
    let undone: EditorState | null = null;
    expect(undo({ state: kept, dispatch: (tr) => (undone = tr.state) })).toBe(true);
    expect(undone!.selection.main.head).toBe(25);
  });

  it("keeps a user edit batched with a reload from disk in one update", () => {
    const cases: Array<[string, "before" | "after", string, SourceChange[][]]> = [
      // Typed after the reload: composed on top of the disk text.
      ["abc", "after", "disk!", [[{ from: 4, to: 4, insert: "!" }]]],
      // Typed before a whole-text reload: the reload replaced it, nothing to hand over.
      ["abc", "before", "disk", []],
    ];
    for (const [text, order, expected, handed] of cases) {
      const { view, changes } = mount(text);
      const reload = () => view.state.update({ changes: { from: 0, to: view.state.doc.length, insert: "disk" }, annotations: [diskReload.of(true), editSource.of("source")] });
      if (order === "after") {
        const r = reload();
        const typed = r.state.update({ changes: { from: 4, insert: "!" } });
        view.dispatch([r, typed]);
      } else {
        const typed = view.state.update({ changes: { from: 3, insert: "!" } });
        const r = typed.state.update({ changes: { from: 0, to: 4, insert: "disk" }, annotations: [diskReload.of(true)] });
        view.dispatch([typed, r]);
      }
      expect(view.state.doc.toString()).toBe(expected);
      expect(changes.map(([list]) => list)).toEqual(handed);
    }
  });

  it("keeps the undo history over a remount on the kept state", () => {
    const first = mount("a");
    first.view.dispatch({ changes: { from: 1, insert: "b" }, userEvent: "input.type" });
    const kept = first.view.state;
    const second = mount("", { state: kept });
    expect(second.view.state.doc.toString()).toBe("ab");
    expect(second.view.state.field(longLineCount)).toBe(0);
  });
});

describe("read-only guard", () => {
  it("drops typing but lets the session's own edits and reloads in", () => {
    let state = EditorState.create({ doc: "a", extensions: readOnlyGuard });
    state = state.update({ changes: { from: 0, insert: "typed" } }).state;
    expect(state.doc.toString()).toBe("a");
    state = state.update({ changes: { from: 0, insert: "w" }, annotations: editSource.of("writing") }).state;
    state = state.update({ changes: { from: 0, to: 2, insert: "disk" }, annotations: diskReload.of(true) }).state;
    expect(state.doc.toString()).toBe("disk");
  });

  it("switches in place", () => {
    const { source, view } = mount("a", { readOnly: true });
    view.dispatch({ changes: { from: 0, insert: "x" } });
    source.setReadOnly(false);
    view.dispatch({ changes: { from: 0, insert: "y" } });
    expect(view.state.doc.toString()).toBe("ya");
  });
});

describe("keys", () => {
  const key = (view: EditorView, init: KeyboardEventInit) => {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    view.contentDOM.dispatchEvent(event);
    return event;
  };

  it("releases a key the writer chose for a window command", () => {
    setShortcuts({ "view.mode.source": "mod+/" });
    const { view } = mount("a");
    const event = key(view, { key: "/", code: "Slash", ctrlKey: true });
    expect(event.defaultPrevented).toBe(true);
    expect(releasedToCommands(event)).toBe(true);
  });

  it("types Markdown marks from a Russian layout where a line opens", () => {
    setMarkdownKeysPassThrough(true);
    const { view } = mount("##");
    view.dispatch({ selection: EditorSelection.cursor(2) });
    key(view, { key: "№", code: "Digit3", shiftKey: true });
    expect(view.state.doc.toString()).toBe("###");
  });

  it.each([
    ["ё at the line start gives a backquote", "ё", "Backquote", false, "", "`"],
    ["after three backquotes too", "ё", "Backquote", false, "``", "`"],
    ["inside a word it is ё", "ё", "Backquote", false, "сл", null],
    ["Shift+3 after ##", "№", "Digit3", true, "##", "#"],
    ["Shift+3 after a letter", "№", "Digit3", true, "а", null],
    ["Shift+. gives a quote", "Ю", "Period", true, "", ">"],
    ["х gives [ after a list mark", "х", "BracketLeft", false, "- ", "["],
    ["Thai backquote key typing _ is left alone", "_", "Backquote", false, "", null],
    ["US layout is never touched", "`", "Backquote", false, "", null],
  ])("%s", (_name, k, code, shiftKey, before, mark) => {
    setMarkdownKeysPassThrough(true);
    expect(passedThrough({ key: k, code, shiftKey, ctrlKey: false, metaKey: false, altKey: false }, before)).toBe(mark);
  });

  it("gives nothing with the setting off or a modifier held", () => {
    const press = { key: "ё", code: "Backquote", shiftKey: false, ctrlKey: false, metaKey: false, altKey: false };
    expect(passedThrough(press, "")).toBeNull();
    expect(markdownKey({ ...press, altKey: true })).toBeNull();
    expect(opensLine("1. [ ] ")).toBe(true);
    expect(opensLine("a")).toBe(false);
  });
});

describe("following links", () => {
  it("follows a Ctrl-clicked relative link to the sibling document at its anchor", () => {
    const opened: Array<[string, string | undefined]> = [];
    const { view } = mount("see [x](b%20c.md#Part%20two) here", { onOpenDocument: (path, anchor) => opened.push([path, anchor]) });
    vi.spyOn(view, "posAtCoords").mockReturnValue(6);
    const click = (ctrlKey: boolean) => {
      const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, ctrlKey });
      view.contentDOM.dispatchEvent(event);
      return event;
    };
    expect(click(true).defaultPrevented).toBe(true);
    expect(opened).toEqual([["/w/b c.md", "Part two"]]);
  });
});

describe("marks, lines and words", () => {
  it("marks a refused line and drops the mark when the line is edited", () => {
    const { view } = mount("a\nb\nc");
    markRefusedLine(view, 2);
    expect(view.state.field(refusedLine).size).toBe(1);
    view.dispatch({ changes: { from: 0, insert: "z" } });
    expect(view.state.field(refusedLine).size).toBe(1);
    view.dispatch({ changes: { from: 3, insert: "q" } });
    expect(view.state.field(refusedLine).size).toBe(0);
    const spy = vi.spyOn(view, "dispatch");
    markRefusedLine(view, 9);
    markRefusedLine(view, null);
    expect(spy).not.toHaveBeenCalled();
  });

  it("rewrites a line as one change, nothing when unchanged", () => {
    const { view, changes } = mount("a\n| x | y |");
    expect(rewriteSourceLine(view, 2, (text) => text)).toBe(false);
    expect(rewriteSourceLine(view, 2, (text) => text.toUpperCase())).toBe(true);
    expect(view.state.doc.line(2).text).toBe("| X | Y |");
    expect(changes.length).toBe(1);
  });

  it("lands on line 1 for line 0, selecting from the line's end back to its start", () => {
    const { view } = mount("first\nsecond");
    selectSourceLine(view, 0);
    expect(view.state.selection.main).toMatchObject({ anchor: 5, head: 0 });
    selectSourceLine(view, 99);
    expect(view.state.selection.main).toMatchObject({ anchor: 12, head: 6 });
  });

  it("hangs wrapped indented lines and marks right-to-left lines in the DOM", () => {
    const { view } = mount("  - item\n# مرحبا\nplain");
    const lines = [...view.contentDOM.querySelectorAll(".cm-line")] as HTMLElement[];
    expect(lines[0].getAttribute("style")).toContain("text-indent: -2ch");
    expect(lines[1].getAttribute("dir")).toBe("auto");
    expect(lines[2].hasAttribute("dir")).toBe(false);
    expect(lines[2].getAttribute("style") ?? "").not.toContain("text-indent");
  });

  it("selects whole lines, with the line break, in either direction", () => {
    const { view } = mount("one\ntwo\nthree");
    expect(lineSpan(view, 1, 2)).toMatchObject({ anchor: 0, head: 8 });
    expect(lineSpan(view, 3, 2)).toMatchObject({ anchor: 13, head: 4 });
    expect(lineSpan(view, 3, 3)).toMatchObject({ anchor: 8, head: 13 });
  });

  it("numbers a paged segment from its first line", () => {
    const { view } = mount("a\nb", { startLine: 5001 });
    const numbers = [...view.dom.querySelectorAll(".cm-lineNumbers .cm-gutterElement")].map((e) => e.textContent);
    expect(numbers).toContain("5001");
  });

  it.each([
    ["  - item", 4, 2],
    [" \tx", 4, 4],
    ["\t\tx", 2, 4],
    ["x  ", 4, 0],
  ])("leading width of %j with tab size %i is %i", (text, tab, width) => {
    expect(leadingWidth(text, tab)).toBe(width);
  });

  it("finds right-to-left lines", () => {
    expect(RTL.test("# مرحبا")).toBe(true);
    expect(RTL.test("שלום")).toBe(true);
    expect(RTL.test("Latin text")).toBe(false);
  });

  it("finds words by the segmenter", () => {
    const text = "中文English混排test123";
    expect(wordAt(text, text.indexOf("English") + 2, false)).toEqual({ from: 2, to: 9 });
    expect(wordAt(text, text.indexOf("test") + 1, false)).toEqual({ from: 11, to: 18 });
    expect(wordAt("", 0, false)).toEqual({ from: 0, to: 0 });
    expect(wordAt("ab cd", 2, true)).toEqual({ from: 0, to: 2 });
  });

  it("segments only around the pointer in a long text", () => {
    const text = "word ".repeat(1000);
    expect(wordAt(text, 2501, false)).toEqual({ from: 2500, to: 2504 });
  });
});

describe("typewriter scrolling", () => {
  const base = { caretTop: 500, caretHeight: 20, viewTop: 0, viewHeight: 600, scrollTop: 100, scrollHeight: 3000, clientHeight: 600 };
  it("rests the caret's middle at 45% of the view", () => {
    expect(typewriterScroll(base)).toBe(100 + 510 - 270);
  });
  it("clamps to the scroll range and ignores tiny moves", () => {
    expect(typewriterScroll({ ...base, caretTop: 0, scrollTop: 10 })).toBe(0);
    expect(typewriterScroll({ ...base, caretTop: 260.5 })).toBeNull();
    expect(typewriterScroll({ ...base, scrollTop: 0, scrollHeight: 500 })).toBeNull();
  });

  // A pane of 600 px scrolled to 100 with its caret's line at 800 px, a clock and frames the test moves by hand.
  function pane() {
    const scroller = document.createElement("div");
    scroller.innerHTML = "<p>line</p>";
    document.body.append(scroller);
    scroller.getBoundingClientRect = () => ({ top: 0, height: 600 }) as DOMRect;
    Object.defineProperty(scroller, "scrollHeight", { value: 3000 });
    Object.defineProperty(scroller, "clientHeight", { value: 600 });
    scroller.scrollTop = 100;
    const scrolled: number[] = [];
    scroller.scrollTo = ((options: ScrollToOptions) => void scrolled.push(options.top!)) as typeof scroller.scrollTo;
    window.getSelection()!.collapse(scroller.querySelector("p")!.firstChild!, 2);
    vi.spyOn(Range.prototype, "getBoundingClientRect").mockReturnValue({ top: 800, height: 20 } as DOMRect);
    const clock = { now: 1000 };
    vi.spyOn(performance, "now").mockImplementation(() => clock.now);
    let frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("cancelAnimationFrame", () => undefined);
    const draw = () => {
      const due = frames;
      frames = [];
      for (const callback of due) callback(clock.now);
    };
    return { scroller, scrolled, clock, draw };
  }

  const key = (target: EventTarget, init: KeyboardEventInit = {}) => target.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true, ...init }));
  const resting = 100 + 810 - 270;
  it.each<[string, (p: ReturnType<typeof pane>) => void, number[]]>([
    ["a key whose frame a busy page draws 400 ms late", (p) => {
      key(p.scroller);
      p.clock.now += 400;
      p.draw();
    }, [resting]],
    ["a selection change long after the last key", (p) => {
      key(p.scroller);
      p.draw();
      p.clock.now += 400;
      document.dispatchEvent(new Event("selectionchange"));
      p.draw();
    }, [resting]],
    ["a key while the pointer is held", (p) => {
      p.scroller.dispatchEvent(new Event("pointerdown"));
      key(p.scroller);
      p.draw();
    }, []],
    ["a shortcut", (p) => {
      key(p.scroller, { key: "s", ctrlKey: true });
      p.draw();
    }, []],
  ])("answers %s", (_, act, expected) => {
    const parts = pane();
    const stop = installTypewriter(parts.scroller);
    try {
      act(parts);
    } finally {
      stop();
      parts.scroller.remove();
      vi.restoreAllMocks();
      vi.unstubAllGlobals();
    }
    expect(parts.scrolled).toEqual(expected);
  });
});
