/**
 * Pasted text as the writing view reads it: every kind of line end made a
 * line feed, the line feeds it ends with counted, and the program's own copy
 * told apart from HTML copied anywhere else.
 */
import { KAVELU_MARKER } from "../copy/html";

/** U+2028, U+2029, U+0085, vertical tab and form feed become line feeds; then CR LF and a lone CR. */
export function pastedLines(text: string): string {
  return text.replace(/[\u2028\u2029\u0085\u000b\u000c]/g, "\n").replace(/\r\n?/g, "\n");
}

/** Walking back from the end over white space, how many line feeds there are. */
export function trailingBreaks(text: string): number {
  let count = 0;
  for (let i = text.length - 1; i >= 0; i--) {
    const c = text[i]!;
    if (c === "\n") count++;
    else if (!/\s/.test(c)) break;
  }
  return count;
}

// What platforms wrap around HTML they put on the clipboard: white space, meta tags,
// html, head and body tags (opening or closing, with any attributes) and the fragment comment.
const WRAPPING = /\s+|<meta\b[^>]*>|<\/?(?:html|head|body)\b[^>]*>|<!--StartFragment-->/iy;

/** Whether the HTML is the program's own copy: its marker begins it once the platform's wrapping is skipped. */
export function fromKavelu(html: string): boolean {
  let at = 0;
  for (;;) {
    WRAPPING.lastIndex = at;
    if (!WRAPPING.exec(html)) break;
    at = WRAPPING.lastIndex;
  }
  return html.startsWith(KAVELU_MARKER, at);
}
