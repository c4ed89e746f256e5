/**
 * How many lines of the text are longer than `LONG_LINE_LIMIT`. Past it the
 * source view drops wrapping and colours (a browser lays out a line as one
 * piece), and the writing view refuses the document. The count is kept up to
 * date from the lines each change touches, never by reading the whole text.
 */
import { StateField, type ChangeSet, type Text } from "@codemirror/state";

/** UTF-16 code units; a line of exactly this many is not long. */
export const LONG_LINE_LIMIT = 20_000;

/** Long lines of a whole text. */
export function countLongLines(text: Text): number {
  let count = 0;
  for (const iter = text.iterLines(); !iter.next().done; ) if (iter.value.length > LONG_LINE_LIMIT) count++;
  return count;
}

// Long lines among those that [from, to] touches, skipping lines already counted.
function longIn(text: Text, from: number, to: number, seen: Set<number>): number {
  let count = 0;
  let line = text.lineAt(from);
  for (;;) {
    if (!seen.has(line.number)) {
      seen.add(line.number);
      if (line.length > LONG_LINE_LIMIT) count++;
    }
    if (line.to >= to || line.number >= text.lines) return count;
    line = text.line(line.number + 1);
  }
}

/** The count after `changes`, from the count before. */
export function updateLongLines(count: number, before: Text, after: Text, changes: ChangeSet): number {
  let next = count;
  const seenBefore = new Set<number>();
  const seenAfter = new Set<number>();
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    next -= longIn(before, fromA, toA, seenBefore);
    next += longIn(after, fromB, toB, seenAfter);
  });
  return next;
}

/** The state field holding the count. */
export const longLineCount = StateField.define<number>({
  create: (state) => countLongLines(state.doc),
  update: (count, tr) => (tr.docChanged ? updateLongLines(count, tr.startState.doc, tr.newDoc, tr.changes) : count),
});
