/**
 * The source view's caret blinks while the writer works and holds still once the
 * writer has left it alone for `BLINK_TIMEOUT_MS`, as the desktop's own text fields
 * do: the blink is an endless animation, and for as long as it runs the web view
 * draws frame after frame, which costs a window that sits idle a share of a core.
 */
import { ViewPlugin, type EditorView, type ViewUpdate } from "@codemirror/view";

/** How long the caret keeps blinking after the writer's last key, click or caret move. */
export const BLINK_TIMEOUT_MS = 10_000;

/** The animation name that stops the caret layer's blink; the caret then stays drawn. */
const Still = "none";

// The caret layer restarts its own blink on every selection change by naming its
// animation anew; this only takes the name away once the writer has been still, and
// gives it back on the changes that leave the selection alone (text, focus).
class CaretBlinkTimeout {
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly view: EditorView) {
    this.wake();
  }

  update(update: ViewUpdate): void {
    if (update.selectionSet || update.docChanged || update.focusChanged) this.wake();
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
  }
}

/** The extension, given after `drawSelection`. */
export const caretBlinkTimeout = ViewPlugin.fromClass(CaretBlinkTimeout);
