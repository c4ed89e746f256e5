/**
 * A document's text as one string. The document's own `toString` builds it a
 * line at a time, a string of as many joined parts as the text has lines, which
 * the page copies out again the first time it searches it: for a chapter of a
 * megabyte that is tens of milliseconds before its first screen. Its lines
 * joined at once make the same text, flat; it is made once for each document.
 */
import type { Text } from "@codemirror/state";

const made = new WeakMap<Text, string>();

export function flatText(doc: Text): string {
  let text = made.get(doc);
  if (text === undefined) {
    text = doc.toJSON().join("\n");
    made.set(doc, text);
  }
  return text;
}
