/**
 * Alerts and footnote lines as the writing view reads and writes them: a quote
 * whose first line is `[!NOTE]` (or tip, important, warning, caution) carries
 * that line, exactly as written, as its `alert`; a top-level footnote
 * definition of one paragraph, or none, is a footnote line (`footnote_def`)
 * with its label as the source spells it. Both are written back as read.
 */
import type { Blockquote, FootnoteDefinition, Nodes, Parent, PhrasingContent, Text } from "mdast";
import type { Processor } from "unified";
import { blockquoteSchema } from "@milkdown/kit/preset/commonmark";
import { $nodeSchema, $remark } from "@milkdown/kit/utils";

import { ALERT_KINDS, ALERT_TITLES, type AlertKind } from "../../document/alerts";

export { ALERT_KINDS, ALERT_TITLES, type AlertKind };

const MARKER = /^\[!(note|tip|important|warning|caution)\]$/i;

/** The alert a marker line names, or null; the line may keep what made a hard break after it. */
export function alertKind(line: string): AlertKind | null {
  const m = MARKER.exec(line.replace(/(?:\\|[ \t]+)$/, ""));
  return m ? (m[1]!.toLowerCase() as AlertKind) : null;
}

export interface AlertQuote extends Blockquote {
  alert?: string;
}

function offsetPoint(text: string, offset: number) {
  let line = 1;
  let start = 0;
  for (let i = text.indexOf("\n"); i >= 0 && i < offset; i = text.indexOf("\n", i + 1)) {
    line++;
    start = i + 1;
  }
  return { line, column: offset - start + 1, offset };
}

/**
 * Quotes whose first line is an alert marker standing in the source exactly
 * so (one read through an escape or an entity is text) carry it as `alert`,
 * cut from their first paragraph.
 */
export function carryAlerts(node: Nodes, text: string): void {
  if (!("children" in node)) return;
  for (const child of node.children as Nodes[]) carryAlerts(child, text);
  if (node.type !== "blockquote") return;
  const quote = node as AlertQuote;
  const paragraph = quote.children[0];
  if (paragraph?.type !== "paragraph") return;
  const first = paragraph.children[0];
  if (first?.type !== "text" || first.position?.start.offset === undefined) return;
  const start = first.position.start.offset;
  const newline = first.value.indexOf("\n");
  const head = newline < 0 ? first.value : first.value.slice(0, newline);
  if (!MARKER.test(head) || text.slice(start, start + head.length) !== head) return;
  const lineEnd = text.indexOf("\n", start);
  const written = text.slice(start, lineEnd < 0 ? text.length : lineEnd);
  if (newline >= 0) {
    // The text goes on: it now starts on the next line, past that line's quote markers.
    let at = lineEnd + 1;
    while (at < text.length && /[ \t>]/.test(text[at]!)) at++;
    first.value = first.value.slice(newline + 1);
    first.position = { ...first.position, start: offsetPoint(text, at) };
    if (first.value === "") paragraph.children.shift();
    quote.alert = written;
    return;
  }
  const next = paragraph.children[1];
  if (next !== undefined && next.type !== "break") return;
  paragraph.children.splice(0, next ? 2 : 1);
  quote.alert = next ? written : head;
  if (paragraph.children.length === 0 && quote.children.length > 1) quote.children.shift();
}

/** Quotes keep their alert's marker line; the marker is never escaped. */
export const alertBlockquoteSchema = blockquoteSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return {
    ...base,
    attrs: { ...base.attrs, alert: { default: "", validate: "string" } },
    toDOM: (node) => {
      const kind = alertKind(node.attrs.alert as string);
      return ["blockquote", kind ? { "data-alert": kind } : {}, 0];
    },
    parseMarkdown: {
      match: ({ type }) => type === "blockquote",
      runner: (state, node, type) => {
        state.openNode(type, { alert: ((node as unknown as AlertQuote).alert as string | undefined) ?? "" }).next(node.children).closeNode();
      },
    },
    toMarkdown: {
      match: (node) => node.type.name === "blockquote",
      runner: (state, node) => {
        state.openNode("blockquote");
        const alert = node.attrs.alert as string;
        const first = node.firstChild;
        if (!alert) state.next(node.content);
        else if (first?.type.name === "paragraph") {
          state.openNode("paragraph");
          state.addNode("alertMarker", undefined, first.childCount > 0 ? `${alert}\n` : alert);
          state.next(first.content);
          state.closeNode();
          state.next(node.content.cut(first.nodeSize));
        } else {
          state.openNode("paragraph").addNode("alertMarker", undefined, alert).closeNode();
          state.next(node.content);
        }
        state.closeNode();
      },
    },
  };
});

export interface FootnoteDef {
  type: "footnoteDef";
  label: string;
  children: PhrasingContent[];
  position?: Text["position"];
}

const LABEL = /^\[\^((?:[^\]\\]|\\.)+)\]:/;

/**
 * A top-level footnote definition of one paragraph, or of none, whose label
 * can be read from the source: a footnote line. Null for any other.
 */
export function footnoteLine(node: FootnoteDefinition, text: string): FootnoteDef | null {
  const from = node.position?.start.offset;
  if (from === undefined) return null;
  const label = LABEL.exec(text.slice(from, from + 1024));
  if (!label) return null;
  const only = node.children[0];
  if (node.children.length > 1 || (only && only.type !== "paragraph")) return null;
  return { type: "footnoteDef", label: label[1]!, children: only?.type === "paragraph" ? only.children : [], position: node.position };
}

/** The footnote line: `[^label]:` and its text. */
export const footnoteDefSchema = $nodeSchema("footnote_def", () => ({
  group: "block",
  content: "inline*",
  defining: true,
  attrs: { label: { default: "", validate: "string" } },
  parseDOM: [{ tag: 'div[data-type="footnote-def"]', getAttrs: (dom) => ({ label: (dom as HTMLElement).dataset.label ?? "" }) }],
  toDOM: (node) => ["div", { "data-type": "footnote-def", "data-label": node.attrs.label, class: "footnote-def" }, 0],
  parseMarkdown: {
    match: ({ type }) => type === "footnoteDef",
    runner: (state, node, type) => {
      state.openNode(type, { label: node.label as string }).next(node.children).closeNode();
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === "footnote_def",
    runner: (state, node) => {
      state.openNode("footnoteDef", undefined, { label: node.attrs.label }).next(node.content).closeNode();
    },
  },
}));

interface WriterState {
  enter(name: string): () => void;
  containerPhrasing(node: unknown, info: unknown): string;
}

/** The writer's handlers, as a plugin of the writer's processor: an alert's marker verbatim, a footnote line's text as a paragraph that starts a line. */
export function notesWriter(this: Processor): void {
  const data = this.data() as { toMarkdownExtensions?: unknown[] };
  (data.toMarkdownExtensions ??= []).push({
    handlers: {
      alertMarker: (node: { value: string }) => node.value,
      footnoteDef: (node: FootnoteDef & Parent, _parent: unknown, state: WriterState) => {
        const head = `[^${node.label}]:`;
        if (!node.children?.length) return head;
        const exit = state.enter("paragraph");
        const body = state.containerPhrasing(node, { before: "\n", after: "\n", now: { line: 1, column: 1 }, lineShift: 0 });
        exit();
        return `${head} ${body}`;
      },
    },
  });
}

/** The writer's handlers: an alert's marker verbatim, a footnote line's text as a paragraph that starts a line. */
export const notesWriting = $remark("kaveluNotesWriting", () => notesWriter);
