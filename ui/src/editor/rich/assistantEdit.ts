/**
 * The text an assistant's action works on in the writing view (the whole
 * document's Markdown, or the selection's text with some of what stands
 * around it), and how its answer goes back in: as one step of the view's
 * history, marked as the assistant's, and only while nothing has moved since
 * the text was taken.
 */
import { closeHistory } from "@milkdown/kit/prose/history";
import { TextSelection, type Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { LocalizedError } from "../../services/errors";
import type { DocumentSession } from "../../session/documentSession";
import type { WritingPort } from "../../session/editorPort";
import type { MarkdownContext } from "./markdownContext";
import { MarkdownProjection } from "./projection";
import { markAi } from "./authorship/marks";

export interface EditTarget {
  text: string;
  before: string;
  after: string;
  valid(): boolean;
  apply(markdown: string, action: "replace" | "insert"): void;
}

/** What the edit asks of the view it was taken from, which is its session's writing view (`projection`) while the answer may go in. */
export interface EditHost extends WritingPort {
  readonly view: EditorView;
  readonly session: DocumentSession;
  readonly markdown: MarkdownContext;
  isComposing(): boolean;
  dispatch(tr: Transaction): void;
}

/** The text of `scope` in `host`'s view now, and how an answer replaces it or goes in after it. */
export function captureEdit(host: EditHost, scope: "document" | "selection"): EditTarget {
  const { view, session } = host;
  const doc = view.state.doc;
  const revision = session.generation;
  const { from, to } = view.state.selection;
  let applied = false;
  const text = scope === "document" ? session.text() : doc.textBetween(from, to, "\n", "\n");
  const before = scope === "document" ? "" : doc.textBetween(Math.max(0, from - 2000), from, "\n", "\n").slice(-500);
  const after = scope === "document" ? "" : doc.textBetween(to, Math.min(doc.content.size, to + 2000), "\n", "\n").slice(0, 500);
  const valid = () =>
    !applied && !host.isComposing() && !session.closed && session.projection === host &&
    session.generation === revision && view.state.doc.eq(doc);
  return {
    text, before, after, valid,
    apply: (markdown, action) => {
      if (!valid()) throw new LocalizedError("ui.resultStale");
      const projection = new MarkdownProjection(markdown, host.markdown);
      const tr = view.state.tr;
      if (scope === "document") {
        tr.replaceWith(0, tr.doc.content.size, projection.doc.content);
        markAi(tr, 0, tr.doc.content.size);
      } else {
        const at = action === "insert" ? to : from;
        tr.replace(at, action === "insert" ? to : to, projection.doc.slice(0, projection.doc.content.size, true));
        tr.setSelection(TextSelection.between(tr.doc.resolve(at), tr.doc.resolve(tr.mapping.map(to))));
        // The written range is the assistant's.
        markAi(tr, at, tr.mapping.map(to));
      }
      applied = true;
      // One step of the history of its own.
      host.dispatch(closeHistory(tr.setMeta("addToHistory", true)));
      host.dispatch(closeHistory(view.state.tr));
      host.commit();
      view.focus();
    },
  };
}
