/**
 * The find panel's target in the writing view: the view's own text blocks
 * are searched (`textSearch`), so the engine's offsets are positions of the
 * view, and replacements are transactions of the view, each one undo step.
 */
import type { Mark, Node as ProseNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";
import { closeHistory } from "@milkdown/kit/prose/history";
import { request } from "../../services/bridge";
import type { Change } from "../../session/documentInfo";
import type { TextSegment } from "./segments";
import { textSegments, textOf } from "./segments";
import { MARGIN, revealAcross, scrollTarget, viewportOf } from "./geometry";
import type { FindDocument, SearchPlan, SearchTarget, Shown } from "./findModel";

export { textSegments, type TextSegment };

type Marks = { matches: readonly { from: number; to: number }[]; current: number } | null;

export const searchKey = new PluginKey<DecorationSet>("kavelu-search");

/** The match marks of the writing view: rebuilt from each `Shown`, emptied by clear, moved by every transaction. */
export function searchHighlight(): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key: searchKey,
    state: {
      init: () => DecorationSet.empty,
      apply(tr, marks) {
        const meta = tr.getMeta(searchKey) as Marks | undefined;
        if (meta === null) return DecorationSet.empty;
        if (meta) {
          const size = tr.doc.content.size;
          const decorations = meta.matches.flatMap((m, i) =>
            m.from < m.to && m.to <= size
              ? [Decoration.inline(m.from, m.to, { class: i === meta.current ? "search-match search-match-current" : "search-match" })]
              : [],
          );
          return DecorationSet.create(tr.doc, decorations);
        }
        return tr.docChanged ? marks.map(tr.mapping, tr.doc) : marks;
      },
    },
    props: {
      decorations: (state) => searchKey.getState(state),
    },
  });
}

/** What the writing target needs of the writing view's controller. */
export interface WritingHost {
  readonly view: EditorView;
  readonly doc: ProseNode;
  isComposing(): boolean;
  dispatch(tr: Transaction): void;
}

const nextFrame = () => new Promise<void>((done) => requestAnimationFrame(() => done()));

async function notComposing(host: WritingHost): Promise<void> {
  while (host.isComposing()) await nextFrame();
}

/** Adds the mark plugin to the view's state once. */
function installHighlight(view: EditorView): void {
  if (searchKey.get(view.state)) return;
  const state: EditorState = view.state.reconfigure({ plugins: [...view.state.plugins, searchHighlight()] });
  view.updateState(state);
}

/**
 * The marks a replacement takes at `from`..`to` of `doc`: those of the first
 * character it replaces, so text put in place of code stays code and text
 * put in place of a link's text stays in the link; where it replaces
 * nothing, those that text typed there would take.
 */
function marksOfReplaced(doc: ProseNode, from: number, to: number): readonly Mark[] {
  const $from = doc.resolve(from);
  if (to > from) {
    const first = $from.parent.childAfter($from.parentOffset).node;
    if (first?.isText) return first.marks;
  }
  return $from.marks();
}

/**
 * `tr` with the planned replacements made, the last first so the earlier
 * positions still hold: each replacement is text with the marks of what it
 * replaces, typed in as the view types (a selected match gives way to the
 * caret after its replacement); typed with the marks of where it goes, it
 * left a code span's mark behind when the code's whole text was replaced.
 */
export function replacing(tr: Transaction, changes: readonly Change[]): Transaction {
  for (const change of [...changes].sort((a, b) => b.from - a.from)) {
    if (!change.insert) tr.delete(change.from, change.to);
    else tr.setStoredMarks(marksOfReplaced(tr.doc, change.from, change.to)).insertText(change.insert, change.from, change.to);
  }
  return tr;
}

/** The writing view's search target. */
export function writingSearch(host: WritingHost, doc: Pick<FindDocument, "info">): SearchTarget {
  const marked = () => {
    const marks = searchKey.getState(host.view.state);
    return marks !== undefined && marks !== DecorationSet.empty;
  };
  return {
    clear() {
      void notComposing(host).then(() => {
        if (!marked()) return;
        host.dispatch(host.view.state.tr.setMeta(searchKey, null).setMeta("addToHistory", false));
      });
    },
    find(query, replacement) {
      return request<SearchPlan>({
        type: "textSearch",
        id: doc.info.id,
        revision: doc.info.revision ?? 0,
        segments: textSegments(host.doc),
        query,
        ...(replacement !== null ? { replacement } : {}),
      });
    },
    async reveal(shown: Shown, covered) {
      await notComposing(host);
      const match = shown.matches[shown.current];
      const view = host.view;
      if (!match || match.to > view.state.doc.content.size) return;
      installHighlight(view);
      const tr = view.state.tr
        .setSelection(TextSelection.create(view.state.doc, match.from, match.to))
        .setMeta(searchKey, { matches: shown.matches, current: shown.current } satisfies Marks)
        .setMeta("addToHistory", false);
      host.dispatch(tr);
      await nextFrame();
      const scroller = view.dom.closest(".writing-scroll");
      if (!(scroller instanceof HTMLElement)) return;
      const start = view.coordsAtPos(match.from, 1);
      const end = view.coordsAtPos(match.to, -1);
      const next = scrollTarget({ start: start.top, end: end.bottom }, viewportOf(scroller), covered(), MARGIN, scroller.scrollTop);
      if (Math.abs(next - scroller.scrollTop) >= 1) scroller.scrollTop = next;
      if (Math.abs(start.top - end.top) < 1) {
        const element = view.domAtPos(match.from).node;
        revealAcross(element instanceof Element ? element : element.parentElement, scroller, { start: start.left, end: end.right });
      }
    },
    replace(changes: readonly Change[]) {
      const view = host.view;
      const tr = replacing(closeHistory(view.state.tr), changes);
      host.dispatch(tr.scrollIntoView());
      host.dispatch(closeHistory(host.view.state.tr));
      return true;
    },
    selection() {
      const { from, to } = host.view.state.selection;
      return { from, to, text: textOf(host.view.state.doc, from, to) };
    },
    focus() {
      host.view.focus();
    },
  };
}
