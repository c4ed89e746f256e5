import { afterEach, describe, expect, it } from "vitest";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { history } from "@codemirror/commands";
import { buildSourceFormatCommands, headingLevel, inCodeBlock, markActive, selectedText, toggleMark } from "./sourceFormat";

// A document with the selection written into it: "[" anchor, "]" head, "|" a caret.
function stateOf(marked: string): EditorState {
  const caret = marked.indexOf("|");
  if (caret >= 0) return EditorState.create({ doc: marked.replace("|", ""), selection: EditorSelection.cursor(caret), extensions: history() });
  const from = marked.indexOf("[");
  const to = marked.indexOf("]") - 1;
  return EditorState.create({ doc: marked.replace("[", "").replace("]", ""), selection: EditorSelection.single(from, to), extensions: history() });
}

function show(state: EditorState): string {
  const { from, to } = state.selection.main;
  const doc = state.doc.toString();
  if (from === to) return doc.slice(0, from) + "|" + doc.slice(from);
  return doc.slice(0, from) + "[" + doc.slice(from, to) + "]" + doc.slice(to);
}

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

function run(marked: string, id: string, readOnly = false): { after: string; active?: boolean; disabled?: boolean } {
  view = new EditorView({ state: stateOf(marked), parent: document.body });
  const context = { language: "en", mac: false, readOnly, writeText: async () => {}, report: () => {} };
  const command = buildSourceFormatCommands(view, context).find((c) => c.id === id);
  if (!command) throw new Error(`no ${id}`);
  const { active, disabled } = command;
  if (!disabled) command.run();
  return { after: show(view.state), active, disabled };
}

describe("inline marks", () => {
  it.each([
    ["bold wraps", "a [word] b", "format.strong", "a **[word]** b", false],
    ["bold unwraps around", "a **[word]** b", "format.strong", "a [word] b", true],
    ["bold unwraps inside", "a [**word**] b", "format.strong", "a [word] b", true],
    ["italic inside bold is not active", "**[word]**", "format.emphasis", "***[word]***", false],
    ["italic unwraps", "*[w]*", "format.emphasis", "[w]", true],
    ["code at a caret", "x|y", "format.inlineCode", "x`|`y", false],
    ["strike", "[s]", "format.strike_through", "~~[s]~~", false],
    ["highlight", "==[h]==", "format.highlight", "[h]", true],
  ])("%s", (_name, before, id, after, active) => {
    const result = run(before, id);
    expect(result.after).toBe(after);
    expect(result.active).toBe(active);
  });
});

describe("block styles", () => {
  it.each([
    ["heading from paragraph", "Ti|tle", "format.heading.2", "## Ti|tle"],
    ["heading level changes", "# Ti|tle", "format.heading.3", "### Ti|tle"],
    ["paragraph from heading", "### T|", "format.paragraph", "T|"],
    ["quote on two lines", "[a\nb]", "format.blockquote", "[> a\n> b]"],
    ["quote lifted", "> [a\n> b]", "format.blockquote", "[a\nb]"],
    ["bullet list", "[a\nb]", "format.bullet_list", "[- a\n- b]"],
    ["ordered list from bullets", "- [a\n- b]", "format.ordered_list", "1. [a\n2. b]"],
    ["task from bullet", "- |a", "format.task", "- [ ] |a"],
    ["bullet list off", "- |a", "format.bullet_list", "|a"],
    ["code block on", "[x = 1]", "format.code_block", "```\nx = 1|\n```"],
    ["code block off", "```\nx|\n```", "format.code_block", "x|"],
    ["rule between words", "ab|cd", "format.hr", "ab\n\n---\n\n|cd"],
  ])("%s", (_name, before, id, after) => {
    expect(run(before, id).after).toBe(after);
  });

  it("reports the heading level and the code block", () => {
    expect(headingLevel(stateOf("## a|"))).toBe(2);
    expect(headingLevel(stateOf("[# a\nb]"))).toBe(-1);
    expect(headingLevel(stateOf("a|"))).toBe(0);
    expect(inCodeBlock(stateOf("```\nx|\n```"))).toBe(true);
    expect(inCodeBlock(stateOf("x|"))).toBe(false);
  });
});

describe("availability", () => {
  it("undo needs a step; each format is one undo step", () => {
    expect(run("a|", "format.undo").disabled).toBe(true);
    view!.destroy();
    view = new EditorView({ state: stateOf("[w]"), parent: document.body });
    const context = { language: "en", mac: false, readOnly: false, writeText: async () => {}, report: () => {} };
    buildSourceFormatCommands(view, context).find((c) => c.id === "format.strong")!.run();
    expect(view.state.doc.toString()).toBe("**w**");
    const undo = buildSourceFormatCommands(view, context).find((c) => c.id === "format.undo")!;
    expect(undo.disabled).toBe(false);
    // happy-dom reports selection changes synchronously, mid-update, while the editor has focus.
    view.contentDOM.blur();
    undo.run();
    expect(view.state.doc.toString()).toBe("w");
  });

  it("a read-only document keeps only the copy forms", () => {
    expect(run("[w]", "format.strong", true)).toMatchObject({ disabled: true, after: "[w]" });
    expect(run("[w]", "format.copyAs.text", true).disabled).toBe(false);
  });

  it("copies the selection's words, nothing when nothing is selected", async () => {
    const written: string[] = [];
    view = new EditorView({
      state: EditorState.create({
        doc: "**a** b\nc",
        selection: EditorSelection.create([EditorSelection.range(0, 5), EditorSelection.range(8, 9)]),
        extensions: EditorState.allowMultipleSelections.of(true),
      }),
      parent: document.body,
    });
    const context = {
      language: "en", mac: false, readOnly: false, report: () => {},
      writeText: async (text: string) => void written.push(text),
      plainText: (md: string) => md.replace(/\*\*/g, ""),
    };
    buildSourceFormatCommands(view, context).find((c) => c.id === "format.copyAs.text")!.run();
    expect(written).toEqual(["a\nc"]);
    view.dispatch({ selection: EditorSelection.cursor(0) });
    const copy = buildSourceFormatCommands(view, context).find((c) => c.id === "format.copyAs.text")!;
    expect(copy.disabled).toBe(true);
    expect(selectedText(view.state)).toBe("");
  });

  it("toggleMark leaves other ranges of the text alone", () => {
    const state = stateOf("x [y] z");
    expect(markActive(state, "**")).toBe(false);
    expect(state.update(toggleMark(state, "**")).state.doc.toString()).toBe("x **y** z");
  });
});
