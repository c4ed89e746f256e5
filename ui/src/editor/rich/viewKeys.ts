/**
 * The writing view's own keys, in the order they are tried: the first that
 * acts takes the key. Keys of the rich blocks (formulas, tables, code lines)
 * plug in ahead of the Markdown marks typed on other layouts, the plain paste,
 * moving blocks and, last, the command bound to the key.
 */
import type { Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { passedThrough } from "../markdownKeys";
import { renderedKey } from "./rendered";
import { clearEmptyCode } from "./code/keys";
import { moveBlock } from "./blocks/moveBlock";

/** What the keys ask of the view they are pressed in. */
export interface KeyHost {
  readonly view: EditorView;
  /** The rich blocks' keys: true when one took the key. */
  richKey(view: EditorView, event: KeyboardEvent): boolean;
  isComposing(): boolean;
  editable(): boolean;
  dispatch(tr: Transaction): void;
  pastePlainText(): Promise<void>;
  /** The command bound to the key, if any: true when one ran. */
  shortcut(event: KeyboardEvent): boolean;
}

/** Whether the view took `event`. */
export function viewKey(host: KeyHost, event: KeyboardEvent): boolean {
  if (event.isComposing || event.keyCode === 229) return false;
  if (host.isComposing()) return false;
  const { view } = host;
  // The editor reads selection changes on a short timer; act on the caret the writer sees.
  (view as unknown as { domObserver?: { flush(): void } }).domObserver?.flush();
  if (renderedKey(view, event)) return true;
  if (host.richKey(view, event)) return true;
  if (markdownKey(host, event)) return true;
  const command = event.ctrlKey || event.metaKey;
  const plain = !command && !event.altKey && !event.shiftKey;
  // Backspace in an empty code or raw block gives back a paragraph.
  if (plain && event.key === "Backspace" && clearEmptyCode(view.state, (tr) => host.dispatch(tr))) return true;
  if (command && event.shiftKey && !event.altKey && !event.getModifierState?.("AltGraph") && event.key.toLowerCase() === "v") {
    void host.pastePlainText();
    return true;
  }
  // The key is taken even when nothing moves, so the caret does not wander.
  if (event.altKey && !command && !event.shiftKey && (event.key === "ArrowUp" || event.key === "ArrowDown")) {
    moveBlock(event.key === "ArrowUp" ? -1 : 1)(view.state, (tr) => host.dispatch(tr));
    return true;
  }
  return host.shortcut(event);
}

/**
 * On a Cyrillic or Thai layout, the key where a US keyboard has a Markdown mark
 * types that mark where Markdown opens a line (while Markdown keys are on), as
 * ordinary typing: the input rules still see it, so "#" and a space still make
 * a heading. Only with an empty selection in a text block that is not code.
 */
function markdownKey(host: KeyHost, event: KeyboardEvent): boolean {
  const { view } = host;
  const { selection } = view.state;
  if (!selection.empty || !host.editable()) return false;
  const $from = selection.$from;
  if (!$from.parent.isTextblock || $from.parent.type.spec.code) return false;
  // A picture, a formula or a break before the caret is no opening mark.
  const before = $from.parent.textBetween(0, $from.parentOffset, "\n", "\ufffc");
  const mark = passedThrough(event, before);
  if (mark === null) return false;
  const { from, to } = selection;
  const typed = () => view.state.tr.insertText(mark, from, to);
  if (!view.someProp("handleTextInput", (f) => f(view, from, to, mark, typed))) host.dispatch(typed().scrollIntoView());
  return true;
}
