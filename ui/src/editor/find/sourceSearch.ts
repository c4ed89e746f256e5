/**
 * The find panel's target in the source view. The engine holds the whole
 * text, so a paged document is searched whole (`fileSearch`) though the
 * editor holds one stretch; a match outside that stretch loads the stretch
 * around it first.
 */
import { StateEffect, StateField, Transaction, type Extension } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import { isolateHistory } from "@codemirror/commands";
import { request } from "../../services/bridge";
import type { Change } from "../../session/documentInfo";
import type { DocumentSession } from "../../session/documentSession";
import "../sourcePort";
import { MARGIN, SEGMENT, scrollTarget, viewportOf } from "./geometry";
import type { SearchPlan, SearchTarget, Shown } from "./findModel";

const matchMark = Decoration.mark({ class: "search-match" });
const currentMark = Decoration.mark({ class: "search-match search-match-current" });

/** Replaces the marks (offsets of the loaded text), or empties them with null. */
const setMatches = StateEffect.define<{ matches: readonly { from: number; to: number }[]; current: number } | null>();

function buildMarks(shown: { matches: readonly { from: number; to: number }[]; current: number }, length: number): DecorationSet {
  const ranges = [];
  for (let i = 0; i < shown.matches.length; i++) {
    const { from, to } = shown.matches[i];
    // Empty matches are stepped through but get no mark.
    if (from >= to || from < 0 || to > length) continue;
    ranges.push((i === shown.current ? currentMark : matchMark).range(from, to));
  }
  return Decoration.set(ranges, true);
}

/** The marks of the search's matches in the source editor: replaced by each reveal, moved by every edit. */
export const sourceMatches: Extension = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    for (const effect of tr.effects) {
      if (effect.is(setMatches)) return effect.value ? buildMarks(effect.value, tr.newDoc.length) : Decoration.none;
    }
    return tr.docChanged ? marks.map(tr.changes) : marks;
  },
  provide: (field) => EditorView.decorations.from(field),
});

const SCROLL_KEY = {};
const PASSES = 3;

const nextFrame = () => new Promise<void>((done) => requestAnimationFrame(() => done()));

/** Scrolls the match (offsets of the loaded text) into view in the editor's measuring cycle. */
function placeMatch(view: EditorView, from: number, to: number, covered: () => number, pass = 1): void {
  view.requestMeasure({
    key: SCROLL_KEY,
    read(v) {
      const start = v.coordsAtPos(from, 1);
      const end = v.coordsAtPos(to, -1);
      const scroller = v.scrollDOM;
      const viewport = viewportOf(scroller);
      if (start && end) {
        const oneLine = v.state.doc.lineAt(from).number === v.state.doc.lineAt(to).number;
        const gutter = v.dom.querySelector(".cm-gutters")?.getBoundingClientRect().right ?? viewport.start;
        const across = oneLine && !v.lineWrapping ? { start: start.left, end: end.right, gutter } : null;
        return { exact: true, match: { start: start.top, end: end.bottom }, viewport, across };
      }
      // Lines not drawn yet: where the line map expects them.
      const top = v.lineBlockAt(from).top + v.documentTop;
      const bottom = v.lineBlockAt(to).bottom + v.documentTop;
      return { exact: false, match: { start: top, end: bottom }, viewport, across: null };
    },
    write(measured, v) {
      const scroller = v.scrollDOM;
      const next = scrollTarget(measured.match, measured.viewport, covered(), MARGIN, scroller.scrollTop);
      if (Math.abs(next - scroller.scrollTop) >= 1) scroller.scrollTop = next;
      if (measured.across) {
        const sideways = viewportOf(scroller, true);
        const left = scrollTarget(measured.across, sideways, measured.across.gutter, MARGIN, scroller.scrollLeft);
        if (Math.abs(left - scroller.scrollLeft) >= 1) scroller.scrollLeft = left;
      }
      if (!measured.exact && pass < PASSES) placeMatch(v, from, to, covered, pass + 1);
    },
  });
}

/** The document as the source target needs it. */
export type SourceDocument = Pick<
  DocumentSession,
  "info" | "offset" | "end" | "sourceView" | "goTo" | "editWhole"
>;

/** The source view's search target over the document's session. */
export function sourceSearch(doc: SourceDocument): SearchTarget & { readonly stretchRequests: number } {
  let stretch = 0;
  const view = () => doc.sourceView?.view ?? null;
  return {
    get stretchRequests() {
      return stretch;
    },
    clear() {
      const v = view();
      if (v) v.dispatch({ effects: setMatches.of(null), annotations: Transaction.addToHistory.of(false) });
    },
    find(query, replacement) {
      return request<SearchPlan>({
        type: "fileSearch",
        id: doc.info.id,
        query,
        ...(replacement !== null ? { replacement } : {}),
        from: 0,
        to: doc.info.chars ?? 0,
      });
    },
    async reveal(shown: Shown, covered) {
      const match = shown.matches[shown.current];
      if (!match) return;
      if (!(match.from >= doc.offset && match.to <= doc.end)) {
        let start = Math.floor(match.from / SEGMENT) * SEGMENT;
        if (match.to > start + SEGMENT) start = match.from;
        const ticket = ++stretch;
        await doc.goTo(start);
        if (ticket !== stretch) return;
      }
      let v = view();
      while (v?.composing) {
        await nextFrame();
        v = view();
      }
      if (!v) return;
      const offset = doc.offset;
      const length = v.state.doc.length;
      const inside = shown.matches
        .map((m, i) => ({ from: m.from - offset, to: m.to - offset, i }))
        .filter((m) => m.from >= 0 && m.to <= length);
      const current = inside.findIndex((m) => m.i === shown.current);
      const from = Math.min(Math.max(match.from - offset, 0), length);
      const to = Math.min(Math.max(match.to - offset, from), length);
      v.dispatch({
        effects: setMatches.of({ matches: inside, current }),
        selection: { anchor: from, head: to },
        annotations: Transaction.addToHistory.of(false),
      });
      placeMatch(v, from, to, covered);
    },
    async replace(changes: readonly Change[]) {
      const v = view();
      const offset = doc.offset;
      if (v && changes.every((c) => c.from >= offset && c.to <= doc.end)) {
        v.dispatch({
          changes: changes.map((c) => ({ from: c.from - offset, to: c.to - offset, insert: c.insert })),
          userEvent: "input.replace.all",
          annotations: isolateHistory.of("full"),
          scrollIntoView: true,
        });
        return true;
      }
      await doc.editWhole(changes);
      return false;
    },
    selection() {
      const v = view();
      if (!v) return { from: doc.offset, to: doc.offset, text: "" };
      const main = v.state.selection.main;
      return { from: main.from + doc.offset, to: main.to + doc.offset, text: v.state.sliceDoc(main.from, main.to) };
    },
    focus() {
      view()?.focus();
    },
  };
}
