/**
 * The writing view's address check: whether a link's address or a picture's
 * source may be used at all. A script address, a data address and anything
 * with a control character are refused, whatever their case and whatever
 * blanks or control characters come before them.
 */

const SCRIPTED = /^[\u0000-\u0020]*(?:javascript|vbscript|data):/i;
const CONTROL = /[\u0000-\u001f]/;

/** Whether an address or source may be used: not blank, no script or data scheme, no control character anywhere. */
export function safeUrl(value: string): boolean {
  if (value.trim() === "") return false;
  if (CONTROL.test(value)) return false;
  return !SCRIPTED.test(value);
}
