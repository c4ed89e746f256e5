/**
 * The table of contents at a `[toc]` line: drawn from the document's
 * headings, drawn again only when the outline changes, and made by Enter
 * after typing the marker alone in a paragraph.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { t } from "../../../i18n/translate";
import type { Renderer } from "../rendered";
import { headingsOf } from "../headings";

/** The marker: `[toc]` in any case. */
export const TOC = /^\[toc\]$/i;

export interface TocHeading {
  level: number;
  text: string;
  anchor: string;
}

const escape = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

/**
 * The table as nested lists: the shallowest level present is the outermost
 * list; going deeper opens a list inside the open item, or in an item holding
 * only that list when none is open (a skipped level); nothing without headings.
 */
export function tocHtml(headings: readonly TocHeading[], label: string): string {
  if (headings.length === 0) return "";
  const base = Math.min(...headings.map((h) => h.level));
  let html = `<nav class="toc" aria-label="${escape(label)}"><ul>`;
  let depth = 0;
  let open = false;
  for (const heading of headings) {
    const level = heading.level - base;
    while (depth < level) {
      if (!open) html += "<li>";
      html += "<ul>";
      depth++;
      open = false;
    }
    while (depth > level) {
      if (open) html += "</li>";
      html += "</ul>";
      depth--;
      open = true;
    }
    if (open) html += "</li>";
    html += `<li><a href="#${escape(heading.anchor)}">${escape(heading.text)}</a>`;
    open = true;
  }
  if (open) html += "</li>";
  while (depth > 0) {
    html += "</ul></li>";
    depth--;
  }
  return `${html}</ul></nav>`;
}

const redraws = new WeakMap<EditorView, Set<() => void>>();

function outline(doc: ProseNode): string {
  return JSON.stringify(headingsOf(doc).map((h) => [h.level, h.text]));
}

export const tocWatchKey = new PluginKey("kavelu-toc");

/** After every document change, each table of contents on show is drawn again when the outline changed. */
export function tocWatch(): Plugin {
  return new Plugin({
    key: tocWatchKey,
    view(view) {
      let last = outline(view.state.doc);
      return {
        update(current, previous) {
          if (current.state.doc === previous.doc) return;
          const listeners = redraws.get(current);
          if (!listeners || listeners.size === 0) return;
          const now = outline(current.state.doc);
          if (now === last) return;
          last = now;
          for (const redraw of [...listeners]) redraw();
        },
      };
    },
  });
}

/** The table of contents' renderer: always ready, never blank, one line. */
export const tocBlock: Renderer = {
  name: "toc",
  load: async () => {},
  ready: () => true,
  blank: () => false,
  render: (_source, view) => tocHtml(headingsOf(view.state.doc), t("ui.toc")),
  caret: (source) => source.length,
  loading: "ui.toc",
  empty: "ui.tocEmpty",
  oneLine: true,
  watch: (view, redraw) => {
    let listeners = redraws.get(view);
    if (!listeners) redraws.set(view, (listeners = new Set()));
    listeners.add(redraw);
    return () => listeners!.delete(redraw);
  },
};

/**
 * Enter at the end of a top-level paragraph whose only child is unmarked
 * text reading `[toc]` replaces it with the table of contents and a new
 * empty paragraph after it, with the caret there.
 */
export function tocOnEnter(state: EditorState, dispatch?: (tr: Transaction) => void): boolean {
  const { $head, empty } = state.selection;
  const paragraph = $head.parent;
  if (!empty || $head.depth !== 1 || paragraph.type.name !== "paragraph" || paragraph.childCount !== 1) return false;
  const only = paragraph.firstChild!;
  if (!only.isText || only.marks.length > 0 || !TOC.test(only.text ?? "") || $head.parentOffset !== paragraph.content.size) return false;
  const raw = state.schema.nodes.raw_block;
  if (!raw) return false;
  if (dispatch) {
    const from = $head.before();
    const block = raw.create({ kind: "toc" }, state.schema.text(only.text!));
    const tr = state.tr.replaceWith(from, $head.after(), [block, state.schema.nodes.paragraph!.create()]);
    tr.setSelection(TextSelection.create(tr.doc, from + block.nodeSize + 1));
    dispatch(tr.scrollIntoView());
  }
  return true;
}
