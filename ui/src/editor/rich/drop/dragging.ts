/**
 * The one signal that says the pointer is dragging in the text. While it is
 * up nothing may float over the text: a bar appearing under the pointer
 * mid-drag takes the pointer's moves, which turns a selection made inside one
 * table cell into the whole cell, or stops a selection from growing. The
 * floating format bar, the link bar and the block handles obey it; a drag
 * run by hand (a block carried by its handle) holds it.
 */

type Listener = (dragging: boolean) => void;

/** The element class of every writing view's editable text. */
const TEXT = ".writing-editor";

let flag = false;
let held = false;
const listeners = new Set<Listener>();

function set(next: boolean): void {
  if (next === flag) return;
  flag = next;
  for (const listener of [...listeners]) listener(flag);
}

function onPress(event: PointerEvent): void {
  if (event.button !== 0) return;
  const target = event.target as Element | null;
  // A press on a bar is that bar being used, not a drag in the text.
  if (target && typeof target.closest === "function" && target.closest(TEXT)) set(true);
}

function onRelease(): void {
  if (!held) set(false);
}

/** Whether the pointer is dragging in the text now. */
export function isDragging(): boolean {
  return flag;
}

/** Raises the signal for a drag run by hand; the answer lowers it, once, whatever the pointer does meanwhile. */
export function holdDragging(): () => void {
  held = true;
  set(true);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    held = false;
    set(false);
  };
}

/**
 * Calls `listener` on every change of the signal. The page's press, release
 * and cancel are listened to only while someone watches, so a window with no
 * editor open does not listen to its own pointer; the last watcher to go
 * lowers the signal.
 */
export function watchDragging(listener: Listener): () => void {
  if (listeners.size === 0) {
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("pointerup", onRelease, true);
    document.addEventListener("pointercancel", onRelease, true);
  }
  listeners.add(listener);
  return () => {
    if (!listeners.delete(listener) || listeners.size > 0) return;
    document.removeEventListener("pointerdown", onPress, true);
    document.removeEventListener("pointerup", onRelease, true);
    document.removeEventListener("pointercancel", onRelease, true);
    held = false;
    flag = false;
  };
}
