import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView, drawSelection } from "@codemirror/view";
import { BLINK_TIMEOUT_MS, caretBlinkTimeout } from "./caretBlink";

let views: EditorView[] = [];
afterEach(() => {
  for (const view of views) view.destroy();
  views = [];
  vi.useRealTimers();
});

function view(): EditorView {
  const parent = document.createElement("div");
  document.body.append(parent);
  const made = new EditorView({ state: EditorState.create({ doc: "one two", extensions: [drawSelection(), caretBlinkTimeout] }), parent });
  views.push(made);
  return made;
}

const blink = (v: EditorView) => v.dom.querySelector<HTMLElement>(".cm-cursorLayer")!.style.animationName;

describe("the caret's blink", () => {
  it("stops once the writer is still, and starts again with a caret move or an edit", async () => {
    vi.useFakeTimers();
    const v = view();
    await vi.advanceTimersByTimeAsync(BLINK_TIMEOUT_MS - 10);
    expect(blink(v)).not.toBe("none");
    await vi.advanceTimersByTimeAsync(20);
    expect(blink(v)).toBe("none");

    v.dispatch({ selection: EditorSelection.cursor(3) });
    expect(blink(v)).toMatch(/^cm-blink2?$/);
    await vi.advanceTimersByTimeAsync(BLINK_TIMEOUT_MS + 10);
    expect(blink(v)).toBe("none");

    // Text changed from elsewhere leaves the selection alone: the blink starts again all the same.
    v.dispatch({ changes: { from: 7, insert: "!" } });
    expect(blink(v)).toBe("cm-blink");
    await vi.advanceTimersByTimeAsync(BLINK_TIMEOUT_MS / 2);
    v.dispatch({ selection: EditorSelection.cursor(1) });
    await vi.advanceTimersByTimeAsync(BLINK_TIMEOUT_MS - 10);
    expect(blink(v)).not.toBe("none");
  });
});
