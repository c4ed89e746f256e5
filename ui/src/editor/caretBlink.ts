/**
 * The source view's caret blinks while the writer works and holds still once the
 * writer has left it alone for `BLINK_TIMEOUT_MS`, as the desktop's own text fields
 * do: the blink is an endless animation, and for as long as it runs the web view
 * draws frame after frame, which costs a window that sits idle a share of a core.
 * While the view has the focus, the web view's own caret, hidden behind the one drawn
 * here, would blink unseen at a frame a blink: the shell is told to hold it still.
 */
import { ViewPlugin, type EditorView, type ViewUpdate } from "@codemirror/view";
import { callShell } from "../services/bridge";

/** How long the caret keeps blinking after the writer's last key, click or caret move. */
export const BLINK_TIMEOUT_MS = 10_000;

/** The animation name that stops the caret layer's blink; the caret then stays drawn. */
const Still = "none";

// The caret layer restarts its own blink on every selection change by naming its
// animation anew; this only takes the name away once the writer has been still, and
// gives it back on the changes that leave the selection alone (text, focus).
class CaretBlinkTimeout {
  private timer: ReturnType<typeof setTimeout> | undefined;

  private drawn = false;

  constructor(private readonly view: EditorView) {
    this.wake();
    this.tellShell(view.hasFocus);
  }

  update(update: ViewUpdate): void {
    if (update.selectionSet || update.docChanged || update.focusChanged) this.wake();
    if (update.focusChanged) this.tellShell(update.view.hasFocus);
  }

  /** Tells the shell whether the window's focused caret is this view's drawn one. */
  private tellShell(drawn: boolean): void {
    if (drawn === this.drawn) return;
    this.drawn = drawn;
    // Outside the desktop program there is no shell to tell, and nothing that blinks:
    // whether the bridge refuses or is not there at all, the view goes on the same.
    try {
      callShell("window.set_page_caret", { drawn }).catch(() => undefined);
    } catch {
      // No shell functions in this page.
    }
  }

  private layer(): HTMLElement | null {
    return this.view.dom.querySelector<HTMLElement>(":scope > .cm-scroller > .cm-cursorLayer");
  }

  private wake(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    const layer = this.layer();
    if (layer?.style.animationName === Still) layer.style.animationName = "cm-blink";
    this.timer = setTimeout(() => {
      this.timer = undefined;
      const idle = this.layer();
      if (idle) idle.style.animationName = Still;
    }, BLINK_TIMEOUT_MS);
  }

  destroy(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.tellShell(false);
  }
}

/** The extension, given after `drawSelection`. */
export const caretBlinkTimeout = ViewPlugin.fromClass(CaretBlinkTimeout);
