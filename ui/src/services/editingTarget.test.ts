import { history } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { applyRestore, undoIn, type EditingSession, type TargetChange, type WritingTarget } from "./editingTarget";

const views: EditorView[] = [];
afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
});

function session(overrides: Partial<EditingSession> = {}, text = "hello world"): EditingSession & { sent: number; whole: TargetChange[][] } {
  const view = new EditorView({ parent: document.body, state: EditorState.create({ doc: text, extensions: [history()] }) });
  views.push(view);
  const target = {
    readOnly: false,
    mode: "source",
    activeEditor: "source" as const,
    info: { paged: false },
    offset: 0,
    sourceView: { view },
    projection: null,
    authorship: null,
    sent: 0,
    whole: [] as TargetChange[][],
    flush: async () => void target.sent++,
    editWhole: async (changes: readonly TargetChange[]) => void target.whole.push([...changes]),
    ...overrides,
  };
  return target;
}

const change: TargetChange = { from: 0, to: 5, insert: "HELLO" };
const spans = [{ from: 0, to: 5, at: 1 }];
const textOf = (s: EditingSession) => s.sourceView!.view.state.doc.toString();

describe("applyRestore", () => {
  it("makes one source transaction with the spans as authorship, sent at once, that one undo takes back", async () => {
    const doc = session();
    expect(await applyRestore(doc, change, spans)).toBe("source");
    expect([textOf(doc), doc.authorship, doc.sent]).toEqual(["HELLO world", spans, 1]);
    // Typing right after does not join the restore's undo step.
    doc.sourceView!.view.dispatch({ changes: { from: 11, insert: "!" }, userEvent: "input.type" });
    expect(undoIn(doc, "source")).toBe(true);
    expect(textOf(doc)).toBe("HELLO world");
    expect(undoIn(doc, "source")).toBe(true);
    expect(textOf(doc)).toBe("hello world");
  });

  it("goes into the writing view when the writer works there, and falls back to source when it cannot take it", async () => {
    const taken: TargetChange[] = [];
    const writing = (takes: boolean): WritingTarget => ({ restoreSource: (c) => takes && taken.push(c) > 0, undo: () => true });
    expect(await applyRestore(session({ mode: "writing", projection: writing(true) }), change, spans)).toBe("writing");
    expect(taken).toEqual([change]);
    const refused = session({ mode: "writing", projection: writing(false) });
    expect(await applyRestore(refused, change, spans)).toBe("source");
    expect(textOf(refused)).toBe("HELLO world");
    expect(await applyRestore(session({ mode: "split", activeEditor: "source", projection: writing(true) }), change, spans)).toBe("source");
  });

  it("sends a paged document's change to the engine's whole text, which no undo of the window takes back", async () => {
    const doc = session({ info: { paged: true }, offset: 100 });
    expect(await applyRestore(doc, change, spans)).toBe("engine");
    expect(doc.whole).toEqual([[change]]);
    expect(undoIn(doc, "engine")).toBe(false);
    expect(textOf(doc)).toBe("hello world");
  });

  it.each([
    ["a read-only document", { readOnly: true }, "ui.historyReadOnly"],
    ["a source view not there yet", { sourceView: null }, "ui.waitEditor"],
  ])("refuses %s", async (_name, overrides, key) => {
    await expect(applyRestore(session(overrides as Partial<EditingSession>), change, spans)).rejects.toMatchObject({ key });
  });
});
