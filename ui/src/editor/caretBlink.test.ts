import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView, drawSelection } from "@codemirror/view";
import { BLINK_TIMEOUT_MS, caretBlinkTimeout } from "./caretBlink";

const shellCalls = vi.hoisted(() => [] as { fn: string; args: unknown }[]);
vi.mock("../services/bridge", () => ({
  callShell: (fn: string, args: unknown) => {
    shellCalls.push({ fn, args });
    return Promise.resolve(null);
  },
}));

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

  it("tells the shell while the view's drawn caret is the window's focused one", async () => {
    shellCalls.length = 0;
    const v = view();
    expect(shellCalls).toEqual([]);
    // The editor hears of focus a moment after the DOM's event.
    const settle = () => new Promise((resolve) => setTimeout(resolve, 50));
    v.focus();
    await settle();
    v.contentDOM.blur();
    await settle();
    v.focus();
    await settle();
    v.destroy();
    views = [];
    expect(shellCalls).toEqual([true, false, true, false].map((drawn) => ({ fn: "window.set_page_caret", args: { drawn } })));
  });
});
