import { history, undo } from "@codemirror/commands";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { captureEdit, INPUT_LIMIT, type TargetSession } from "./target";

const views: EditorView[] = [];
afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
});

/** A session over a real source view, whose edit counter follows the view's changes as the session's does. */
function sourceSession(text: string, from: number, to: number, extra: Partial<TargetSession> = {}) {
  const session = {
    mode: "source", activeEditor: "source" as const, info: {}, offset: 0, generation: 0, closed: false, projectionDirty: false,
    projection: null, sourceView: null as { view: EditorView } | null, text: () => view.state.doc.toString(), ...extra,
  };
  const view = new EditorView({
    parent: document.body,
    state: EditorState.create({
      doc: text,
      selection: EditorSelection.single(from, to),
      extensions: [history(), EditorView.updateListener.of((u) => u.docChanged && session.generation++)],
    }),
  });
  views.push(view);
  session.sourceView = { view };
  return { session, view };
}

describe("the source view's edit target", () => {
  it("inserts two line feeds and the answer after the selection, leaves only the answer selected, and one undo takes it back", () => {
    const { session, view } = sourceSession("Intro. Middle part. End.", 7, 19);
    const target = captureEdit(session, "selection");
    expect([target.text, target.before, target.after]).toEqual(["Middle part.", "Intro. ", " End."]);
    target.apply("The answer.", "insert");
    expect(view.state.doc.toString()).toBe("Intro. Middle part.\n\nThe answer. End.");
    const { from, to } = view.state.selection.main;
    expect(view.state.sliceDoc(from, to)).toBe("The answer.");
    expect(target.valid()).toBe(false);
    undo(view);
    expect(view.state.doc.toString()).toBe("Intro. Middle part. End.");
  });

  it("refuses to apply once the text changed, and changes nothing", () => {
    const { session, view } = sourceSession("Some text here.", 0, 4);
    const target = captureEdit(session, "selection");
    view.dispatch({ changes: { from: 15, insert: "!" } });
    expect(() => target.apply("Other", "replace")).toThrow(expect.objectContaining({ key: "ui.resultStale" }));
    expect(view.state.doc.toString()).toBe("Some text here.!");
  });

  it.each<[string, string, Partial<TargetSession>, "selection" | "document", string]>([
    ["a selection over the input limit", "x".repeat(INPUT_LIMIT + 1), {}, "selection", "ui.aiSelectionLimit"],
    ["a document over the input limit", "x".repeat(INPUT_LIMIT + 1), {}, "document", "ui.aiDocumentLimit"],
    ["a paged document whole", "short", { info: { paged: true } }, "document", "ui.aiPagedLimit"],
    ["no source view yet", "short", { sourceView: null }, "selection", "ui.waitEditor"],
  ])("refuses %s before any request", (_, text, extra, scope, key) => {
    const { session } = sourceSession(text, 0, text.length);
    if ("sourceView" in extra) session.sourceView = null;
    Object.assign(session, { info: extra.info ?? {} });
    expect(() => captureEdit(session, scope)).toThrow(expect.objectContaining({ key }));
  });

  it("takes the writing view's target when the writer works there", () => {
    const written = { text: "w", before: "", after: "", valid: () => true, apply: () => undefined };
    const { session } = sourceSession("abc", 0, 1, { mode: "writing", projection: { captureEdit: () => written } });
    expect(captureEdit(session, "selection")).toBe(written);
  });
});
