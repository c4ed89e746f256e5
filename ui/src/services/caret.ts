/**
 * The desktop shell stops the carets' blinking once the writer has left every window
 * alone for the desktop's blink timeout, and then says so with `CaretStillEvent`. A
 * caret caught in the dark half of a blink would stay hidden, and only a caret placed
 * anew after that is drawn steady: so the page takes the focused caret away for two
 * frames and puts it back where it was. Nothing is touched while an input method is
 * composing, when the selection is not a caret, or when the caret is not drawn at all
 * (the source view draws its own). The event can reach the page just as the writer
 * starts again: a key, a click or an input in those two frames puts the caret back
 * first, so what is typed lands where the caret was.
 */
import { listen } from "./bridge";

/** "kavelu:caret-still" (no payload): the carets have stopped blinking. */
export const CaretStillEvent = "kavelu:caret-still";

const afterTwoFrames = (then: () => void) => requestAnimationFrame(() => requestAnimationFrame(then));

const WRITER_STARTS = ["keydown", "beforeinput", "compositionstart", "pointerdown"] as const;

/** Runs `restore` after two frames, or at once when the writer acts before then. */
function restoreSoon(doc: Document, restore: () => void): void {
  let done = false;
  const now = () => {
    if (done) return;
    done = true;
    for (const type of WRITER_STARTS) doc.removeEventListener(type, now, true);
    restore();
  };
  for (const type of WRITER_STARTS) doc.addEventListener(type, now, true);
  afterTwoFrames(now);
}

function isTextField(element: Element | null): element is HTMLInputElement | HTMLTextAreaElement {
  return element instanceof HTMLTextAreaElement || (element instanceof HTMLInputElement && element.selectionStart !== null);
}

function caretDrawn(element: Element): boolean {
  const colour = getComputedStyle(element).caretColor;
  return colour !== "transparent" && colour !== "rgba(0, 0, 0, 0)";
}

/** Places the focused caret anew where it is; nothing for a selection that is not a caret. */
export function redrawCaret(doc: Document = document): void {
  const active = doc.activeElement;
  if (!active || !caretDrawn(active)) return;
  if (isTextField(active)) {
    const { selectionStart: start, selectionEnd: end } = active;
    // An empty field has nowhere else to put its caret for a moment; its next key draws it.
    if (start === null || start !== end || active.value.length === 0) return;
    const elsewhere = start === 0 ? 1 : start - 1;
    active.setSelectionRange(elsewhere, elsewhere);
    restoreSoon(doc, () => {
      if (doc.activeElement === active && active.selectionStart === elsewhere && active.selectionEnd === elsewhere) active.setSelectionRange(start, end);
    });
    return;
  }
  // Only editable text has a caret of its own: a focused button or list keeps the document's selection.
  if (!(active instanceof HTMLElement) || !active.isContentEditable) return;
  const selection = doc.getSelection();
  if (!selection || selection.rangeCount !== 1 || !selection.isCollapsed || !active.contains(selection.anchorNode)) return;
  const range = selection.getRangeAt(0).cloneRange();
  selection.removeAllRanges();
  restoreSoon(doc, () => {
    // The writer may have put the caret somewhere in the meantime.
    if (selection.rangeCount === 0 && doc.activeElement === active) selection.addRange(range);
  });
}

/** Listens for the shell's event for the page's life; answers the function that stops. */
export function installCaretRedraw(): () => void {
  let composing = false;
  const start = () => (composing = true);
  const end = () => (composing = false);
  document.addEventListener("compositionstart", start, true);
  document.addEventListener("compositionend", end, true);
  const stop = listen(CaretStillEvent, () => {
    if (!composing) redrawCaret();
  });
  return () => {
    stop();
    document.removeEventListener("compositionstart", start, true);
    document.removeEventListener("compositionend", end, true);
  };
}
