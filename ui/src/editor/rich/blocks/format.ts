/**
 * The format operations the bars, keys and menus call on the writing view:
 * marks, quote and alerts, lists and tasks, code blocks, rules, links,
 * headings and the history's steps. Each is one transaction on the view (its
 * dispatch is the controller's), after which the view takes the focus.
 */
import { lift, setBlockType, toggleMark, wrapIn } from "@milkdown/kit/prose/commands";
import { redo, redoDepth, undo, undoDepth } from "@milkdown/kit/prose/history";
import { liftTarget } from "@milkdown/kit/prose/transform";
import { wrapInList } from "@milkdown/kit/prose/schema-list";
import type { Command, EditorState, Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { alertKind, type AlertKind } from "../noteSyntax";
import { ancestors, selectedLink } from "./formats";
import { toggleList } from "./lists";

/** The operations `format` knows. */
export type Format =
  | "undo" | "redo" | "strong" | "emphasis" | "strike_through" | "highlight" | "inlineCode" | "math" | "link" | "image"
  | "blockquote" | "bullet_list" | "ordered_list" | "task" | "table" | "code_block" | "hr"
  | "rowBefore" | "rowAfter" | "columnBefore" | "columnAfter" | "deleteRow" | "deleteColumn" | "deleteTable";

/** What the operations need of the writing view: its editor view, whose dispatch is the controller's. */
export interface FormatHost {
  readonly view: EditorView;
}

const MARKS = new Set(["strong", "emphasis", "strike_through", "highlight", "inlineCode"]);

/**
 * Operations other parts of the writing view plug in (formulas, pictures,
 * tables): each runs `kind` with the value and alternative text given, and
 * answers whether it acted.
 */
export type FormatExtension = (host: FormatHost, value?: string, alt?: string) => boolean;
const extensions = new Map<Format, FormatExtension>();

/** Plugs in the operation for `kind`; the answer takes it out again. */
export function registerFormat(kind: Format, run: FormatExtension): () => void {
  extensions.set(kind, run);
  return () => {
    if (extensions.get(kind) === run) extensions.delete(kind);
  };
}

/** Whether undo and redo have steps to take. */
export function historyAvailable(host: FormatHost): { undo: boolean; redo: boolean } {
  const state = host.view.state;
  return { undo: undoDepth(state) > 0, redo: redoDepth(state) > 0 };
}

function run(host: FormatHost, command: Command): boolean {
  const view = host.view;
  const done = command(view.state, (tr) => view.dispatch(tr), view);
  view.focus();
  return done;
}

/** The block becomes a heading of `level`, or a paragraph for 0. */
export function heading(host: FormatHost, level: number): boolean {
  const schema = host.view.state.schema;
  const command = level > 0 ? setBlockType(schema.nodes.heading!, { level }) : setBlockType(schema.nodes.paragraph!);
  return run(host, command);
}

/** The innermost quote around the selection, with its position. */
function innermostQuote(state: EditorState): { pos: number; node: import("@milkdown/kit/prose/model").Node; depth: number } | null {
  const around = ancestors(state);
  for (let i = around.length - 1; i >= 0; i--) if (around[i]!.node.type.name === "blockquote") return around[i]!;
  return null;
}

/** The alert the selection is in, or none (also in a plain quote). */
export function alertAt(state: EditorState): AlertKind | null {
  const quote = innermostQuote(state);
  return quote ? alertKind(String(quote.node.attrs.alert ?? "")) : null;
}

/** The marker a new alert of `kind` is written with. */
export function alertMarker(kind: AlertKind): string {
  return `[!${kind.toUpperCase()}]`;
}

/**
 * Inside a quote: the innermost quote becomes that alert, or a plain quote
 * again for none; the alert it already is stays as it was written. Outside a
 * quote the selection's blocks are wrapped in a quote with that alert.
 */
export function setAlert(kind: AlertKind | null): Command {
  return (state, dispatch) => {
    const quote = innermostQuote(state);
    if (!quote) {
      if (!kind) return false;
      return wrapIn(state.schema.nodes.blockquote!, { alert: alertMarker(kind) })(state, dispatch);
    }
    if (alertKind(String(quote.node.attrs.alert ?? "")) === kind) return true;
    if (dispatch) dispatch(state.tr.setNodeMarkup(quote.pos, undefined, { ...quote.node.attrs, alert: kind ? alertMarker(kind) : "" }));
    return true;
  };
}

/** Lifts the selected blocks out of the innermost quote, or wraps them in a quote. */
export function toggleQuote(): Command {
  return (state, dispatch) => {
    const type = state.schema.nodes.blockquote!;
    const { $from, $to } = state.selection;
    const range = $from.blockRange($to, (node) => node.type === type);
    if (range) {
      const target = liftTarget(range);
      if (target === null) return lift(state, dispatch);
      if (dispatch) dispatch(state.tr.lift(range, target).scrollIntoView());
      return true;
    }
    return wrapIn(type)(state, dispatch);
  };
}

/** Outside a list item, first a bullet list; then the innermost item turns between a task (unchecked) and a plain item. */
export function toggleTask(): Command {
  return (state, dispatch) => {
    let tr: Transaction | null = null;
    const inItem = ancestors(state).some((a) => a.node.type.name === "list_item");
    if (!inItem) {
      if (!wrapInList(state.schema.nodes.bullet_list!)(state, (made) => (tr = made))) return false;
    }
    const next: Transaction = tr ?? state.tr;
    const $from = next.selection.$from;
    for (let d = $from.depth; d > 0; d--) {
      const node = $from.node(d);
      if (node.type.name !== "list_item") continue;
      const task = node.attrs.checked !== null && node.attrs.checked !== undefined;
      next.setNodeMarkup($from.before(d), undefined, { ...node.attrs, checked: task ? null : false });
      dispatch?.(next.scrollIntoView());
      return true;
    }
    return false;
  };
}

/** Back to a paragraph in a code block, else a code block. */
export function toggleCodeBlock(): Command {
  return (state, dispatch) => {
    const inCode = state.selection.$from.parent.type.name === "code_block";
    const type = inCode ? state.schema.nodes.paragraph! : state.schema.nodes.code_block!;
    return setBlockType(type)(state, dispatch);
  };
}

/**
 * The link operation: the range is the selection, or for a caret inside a
 * link the whole link. An empty address removes the link there; an address
 * with nothing selected is inserted as text linked to itself.
 */
export function setLink(href: string): Command {
  return (state, dispatch) => {
    const type = state.schema.marks.link!;
    const { from, to, empty } = state.selection;
    const link = selectedLink(state);
    const range = empty ? (link ? { from: link.from, to: link.to } : null) : { from, to };
    if (!href) {
      if (!range) return false;
      if (dispatch) dispatch(state.tr.removeMark(range.from, range.to, type).removeStoredMark(type));
      return true;
    }
    if (!dispatch) return true;
    const mark = type.create({ href });
    if (!range) {
      const tr = state.tr.replaceSelectionWith(state.schema.text(href, [mark]), false);
      dispatch(tr.scrollIntoView());
      return true;
    }
    dispatch(state.tr.removeMark(range.from, range.to, type).addMark(range.from, range.to, mark).scrollIntoView());
    return true;
  };
}

/** The command of a format that needs no value, or none. */
export function formatCommand(state: EditorState, kind: Format): Command | null {
  const schema = state.schema;
  if (MARKS.has(kind)) {
    const mark = schema.marks[kind];
    return mark ? toggleMark(mark) : null;
  }
  switch (kind) {
    case "undo":
      return undo;
    case "redo":
      return redo;
    case "blockquote":
      return toggleQuote();
    case "bullet_list":
    case "ordered_list":
      return toggleList(kind);
    case "task":
      return toggleTask();
    case "code_block":
      return toggleCodeBlock();
    case "hr":
      return (s, dispatch) => {
        dispatch?.(s.tr.replaceSelectionWith(schema.nodes.hr!.create()).scrollIntoView());
        return true;
      };
    default:
      return null;
  }
}

/** Runs a format on the view; `value` is a link's address or a picture's source, `alt` its text. Answers whether it acted. */
export function format(host: FormatHost, kind: Format, value?: string, alt?: string): boolean {
  const extension = extensions.get(kind);
  if (extension) {
    const done = extension(host, value, alt);
    host.view.focus();
    return done;
  }
  if (kind === "link") return run(host, setLink(value ?? ""));
  const command = formatCommand(host.view.state, kind);
  if (!command) return false;
  return run(host, command);
}
