/**
 * The writer's handlers where the editor's own would write something that
 * reads back as something else: emphasis, strong and struck text that cannot
 * open or close where they stand, a code span's line ending taken for a space, a
 * list item opening with a block other than a paragraph written as an empty
 * item, and a link's destination whose parentheses pair up given backslashes
 * it does not need. Each writes the least it must for the text to read back
 * as the document says.
 */
import { defaultHandlers, type Attention, type ConstructName, type Handle, type Handlers, type State } from "mdast-util-to-markdown";
import { cjkFriendlyAttention, cjkFriendlyPhrasingHandlers } from "mdast-util-to-markdown-cjk-friendly/phrasing";
import type { InlineCode, Link, ListItem } from "mdast";
import { canStartHtmlBlock } from "./inline";

/** An emphasis or strong node as the editor's tree has it: with the marker the file used. */
type Marked = { marker?: string };

/**
 * A mark written as the writer's attention: emphasis and strong text keep
 * their own marker (`*` or `_`, as the file had it), strikethrough its `~~`,
 * where that forms; where the character beside a marker keeps it from
 * opening or closing (`*x.*y`, the closing `*` after a full stop and before a
 * letter, is no closing) the writer spells that character as a character
 * reference, or takes another marker, so the mark reads back as a mark.
 * Which characters let a marker open or close is judged as the reader judges
 * it: by whole characters (an emoji is a symbol, not two halves of one), CJK
 * text taking marks beside its punctuation.
 */
function attentionHandler(construct: ConstructName, markers: (node: Marked, state: State) => string[], sizes: number[]): Handle {
  // The writer's phrasing writes a node whose handler has an `attention` through it; a node
  // written alone is put in a phrasing of its own, so it is written the same way.
  const handle: Handle & { attention?: Attention; peek?: Handle } = (node, _parent, state, info) =>
    state.containerPhrasing({ type: "paragraph", children: [node] }, info);
  handle.attention = (node: Marked, state) => ({ construct, markers: markers(node, state), sizes });
  handle.peek = (node: Marked, _parent, state) => markers(node, state)[0]!;
  return cjkFriendlyAttention(handle);
}

/** The markers of emphasis or strong text, the mark's own first. */
const starOrUnderscore = (construct: "emphasis" | "strong") => (node: Marked, state: State) => {
  const own = node.marker === "_" || node.marker === "*" ? node.marker : (state.options[construct] ?? "*");
  return own === "_" ? ["_", "*"] : ["*", "_"];
};

/**
 * The document as the writer's own hand writes it, with the phrasing that
 * judges marks as the reader does (`attentionHandler`) put in for all of it.
 * That phrasing reads a parent's children, which the editor's tree leaves out
 * of a node that has none (an empty table cell).
 */
const root: Handle = (node, parent, state, info) => {
  cjkFriendlyPhrasingHandlers.root({ type: "root", children: [] }, undefined, state, info);
  const phrasing = state.containerPhrasing;
  state.containerPhrasing = (of, more) => phrasing(of.children ? of : { ...of, children: [] }, more);
  return defaultHandlers.root(node, parent, state, info);
};

const BLOCK_START = /^(?:[A-Za-z]|[0-9]+(?![0-9]|[.)](?:[ \t]|$))|[^\x00-\x7f]|[!"%&'(),./;?@^{}]|([-+*=_#])\1*(?![ \t]|\1|$)|~(?![~ \t]|$))/;

/**
 * Whether a code span's line may end before `rest` (the code's text after the
 * line ending, with its closing backticks on its last line): the next line, a
 * paragraph's continuation, must not start a block of its own. It starts with
 * a letter, a number that marks no list item (`1.0`, not `1. `), a character
 * past ASCII, punctuation no block opens with, a run of a mark that opens a
 * block only before a blank or the line's end (`-W`, `--with`, `#x`, `*``, a
 * single `~x`), or HTML that cannot start an HTML block there (`<b>`,
 * `<commandname>`); anything else is taken for the start of a block.
 */
function lineMayEnd(rest: string): boolean {
  const line = rest.replace(/^[ \t]+/, "");
  if (line.startsWith("<")) return !canStartHtmlBlock(line);
  return BLOCK_START.test(line);
}

/**
 * Code text with a fence one backtick longer than any run of backticks it
 * holds (at least one), padded where it starts or ends with a backtick or a
 * blank; a line ending stays a line ending where the next line starts no block
 * (as the file had it), and becomes a space elsewhere, as in a heading or a
 * table cell, which hold no line. In a table cell a pipe takes a backslash
 * (where an even number of them stands before it), as the reader drops one
 * before a pipe there, in code too.
 */
const inlineCode: Handle & { peek?: Handle } = (node: InlineCode, _parent, state) => {
  let value = node.value ?? "";
  let sequence = "`";
  while (new RegExp(`(^|[^\`])${sequence}([^\`]|$)`).test(value)) sequence += "`";
  if (/[^\n\r ]/.test(value) && ((/^[\n\r ]/.test(value) && /[\n\r ]$/.test(value)) || /^`|`$/.test(value))) value = ` ${value} `;
  const cell = state.stack.includes("tableCell");
  const lines = !cell && !state.stack.includes("headingAtx");
  const lineEnd = /\r\n?|\n/g;
  value = value.replace(/\r\n?|\n/g, (eol: string, at: number, whole: string) => {
    if (!lines || eol !== "\n") return " ";
    // The next line alone, up to its own line ending; the code's last line goes on
    // with its closing backticks.
    const start = at + eol.length;
    lineEnd.lastIndex = start;
    const after = lineEnd.exec(whole);
    const next = after ? whole.slice(start, after.index) : whole.slice(start) + sequence;
    return lineMayEnd(next) ? eol : " ";
  });
  if (cell) value = value.replace(/(?<!\\)((?:\\\\)*)\|/g, "$1\\|");
  return sequence + value + sequence;
};
inlineCode.peek = () => "`";

/**
 * An item whose first block is no paragraph holds an empty paragraph before
 * it in the editor, which the file does not have: written, it left the marker
 * alone on its line and, in a loose item, a blank line after it, which ends
 * the item there (`-` alone over a blank line is an empty item). The item is
 * written without it, its block on the marker's line (`- ```` `) as the file
 * had it. A task's box stands in that paragraph and keeps it.
 */
const listItem: Handle = (node: ListItem, parent, state, info) => {
  const [head, ...rest] = node.children ?? [];
  // The editor's tree leaves out the children of a node that has none.
  const empty = head?.type === "paragraph" && (head.children ?? []).length === 0 && rest.length > 0 && typeof node.checked !== "boolean";
  if (!empty) return defaultHandlers.listItem(node, parent, state, info);
  // The item itself, not a copy: its number is its place among its list's children.
  const children = node.children;
  node.children = rest;
  try {
    return defaultHandlers.listItem(node, parent, state, info);
  } finally {
    node.children = children;
  }
};

/** How deep parentheses may nest in a destination written bare, as the reader reads them. */
const NESTING = 32;

/** Whether a link's destination, written bare, reads back as itself with its parentheses as they are: they pair up, and no backslash stands before one. */
function pairedParentheses(url: string): boolean {
  if (url.includes("\\")) return false;
  let depth = 0;
  for (const ch of url) {
    if (ch === "(" && ++depth > NESTING) return false;
    if (ch === ")" && --depth < 0) return false;
  }
  return depth === 0;
}

/**
 * A link as the writer's own hand gives it, except that a bare destination
 * whose parentheses pair up keeps them bare: the writer escapes every one,
 * so `groff_man(7)` came back `groff_man\(7\)`, which reads the same.
 */
const link: Handle & { peek?: Handle } = (node: Link, parent, state, info) => {
  if (!node.url.includes("(") || !pairedParentheses(node.url)) return defaultHandlers.link(node, parent, state, info);
  const all = state.unsafe;
  state.unsafe = all.filter((pattern) => !(pattern.inConstruct === "destinationRaw" && (pattern.character === "(" || pattern.character === ")")));
  try {
    return defaultHandlers.link(node, parent, state, info);
  } finally {
    state.unsafe = all;
  }
};
link.peek = defaultHandlers.link.peek;

/** The handlers put over the editor's. */
export const writerHandlers: Partial<Handlers> = {
  root,
  emphasis: attentionHandler("emphasis", starOrUnderscore("emphasis"), [1]),
  strong: attentionHandler("strong", starOrUnderscore("strong"), [2]),
  // The strikethrough's construct is the GFM writer's own name, unknown to the plain writer's types.
  delete: attentionHandler("strikethrough" as ConstructName, () => ["~"], [2, 1]),
  inlineCode,
  link,
  listItem,
};
