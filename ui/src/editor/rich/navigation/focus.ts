/**
 * Focus mode: the paragraph (or the sentence) being written stays lit and
 * everything else recedes. Every block from the top of the document down to
 * the caret's carries `data-focus-path`, the last of them `data-focus-current`;
 * in sentence mode the rest of that block's text carries `pm-focus-dim`. A
 * selection lifts the haze, so the text it reads is not read through it. A
 * caret move inside the same paragraph changes nothing, and nothing moves
 * while an input method composes.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type EditorState } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { sentenceRanges, sentenceText } from "../authorship/sentences";
import { pausedDispatch } from "../pausedDispatch";

export const FOCUS_PATH = "data-focus-path";
export const FOCUS_CURRENT = "data-focus-current";
export const FOCUS_DIM = "pm-focus-dim";
/** How long focus waits before it looks again whether a composition ended. */
export const FOCUS_SETTLE_MS = 150;

export type FocusUnit = "paragraph" | "sentence";

/** What a transaction can tell focus mode: a unit turns it on, null off; "settle" draws what a composition held back. */
export type FocusMeta = { unit: FocusUnit | null } | "settle";

export interface FocusState {
  unit: FocusUnit | null;
  /** Whether anything recedes (not while text is selected, nor at a gap). */
  lit: boolean;
  set: DecorationSet;
  /** What was drawn, so an unchanged answer keeps its decorations. */
  drawn: string;
}

export const focusKey = new PluginKey<FocusState>("kavelu-focus");

/** The blocks that only hold blocks, into which the path goes on. */
const CONTAINERS = new Set(["blockquote", "bullet_list", "ordered_list", "list_item"]);
const CODE_LIKE = new Set(["code_block", "raw_block"]);

/**
 * The sentence around a caret in a textblock's text: the one it is inside or at
 * the start of, or the last when it stands at the very end; null without words.
 */
export function sentenceAround(text: string, offset: number): { from: number; to: number } | null {
  const ranges = sentenceRanges(text);
  if (ranges.length === 0) return null;
  return ranges.find((r) => r.from <= offset && offset < r.to) ?? (offset >= text.length ? ranges[ranges.length - 1]! : ranges.find((r) => r.from >= offset) ?? ranges[ranges.length - 1]!);
}

/** What focus mode draws for a state: its decorations, whether anything recedes, and their description. */
export function focusDecorations(state: EditorState, unit: FocusUnit): { set: DecorationSet; lit: boolean; drawn: string } {
  const none = { set: DecorationSet.empty, lit: false, drawn: "" };
  const selection = state.selection;
  if (!selection.empty) return none;
  const $head = selection.$head;
  if ($head.depth === 0) return none;
  const decorations: Decoration[] = [];
  const parts: string[] = [unit];
  let current: { node: ProseNode; pos: number } | null = null;
  for (let d = 1; d <= $head.depth; d++) {
    const node = $head.node(d);
    const pos = $head.before(d);
    const last = d === $head.depth || !CONTAINERS.has(node.type.name);
    decorations.push(Decoration.node(pos, pos + node.nodeSize, last ? { [FOCUS_PATH]: "", [FOCUS_CURRENT]: "" } : { [FOCUS_PATH]: "" }));
    parts.push(`${pos}+${node.nodeSize}`);
    if (last) {
      current = { node, pos };
      break;
    }
  }
  if (unit === "sentence" && current && current.node.isTextblock && !CODE_LIKE.has(current.node.type.name)) {
    const text = sentenceText(current.node);
    const start = current.pos + 1;
    const lit = sentenceAround(text, $head.pos - start);
    if (lit) {
      if (lit.from > 0) decorations.push(Decoration.inline(start, start + lit.from, { class: FOCUS_DIM }));
      if (lit.to < text.length) decorations.push(Decoration.inline(start + lit.to, start + text.length, { class: FOCUS_DIM }));
      parts.push(`s${lit.from}-${lit.to}/${text.length}`);
    }
  }
  return { set: DecorationSet.create(state.doc, decorations), lit: true, drawn: parts.join(" ") };
}

/** Focus mode's plug-in; the view turns it on and off with `setFocus`. */
export function focusMode(): Plugin<FocusState> {
  const later = pausedDispatch(focusKey, "settle", FOCUS_SETTLE_MS);
  const off: FocusState = { unit: null, lit: false, set: DecorationSet.empty, drawn: "" };
  return new Plugin<FocusState>({
    key: focusKey,
    state: {
      init: () => off,
      apply(tr, previous, _old, state): FocusState {
        const meta = tr.getMeta(focusKey) as FocusMeta | undefined;
        const unit = meta !== undefined && meta !== "settle" ? meta.unit : previous.unit;
        if (unit === null) return previous.unit === null ? previous : off;
        if (meta === undefined && !tr.docChanged && !tr.selectionSet) return previous;
        if (meta === undefined && later.view?.composing) {
          later.start();
          return tr.docChanged ? { ...previous, set: previous.set.map(tr.mapping, tr.doc), drawn: "" } : previous;
        }
        const next = focusDecorations(state, unit);
        if (unit === previous.unit && previous.lit && next.lit && next.drawn === previous.drawn) return previous;
        return { unit, ...next };
      },
    },
    props: {
      decorations: (state) => focusKey.getState(state)?.set,
      attributes: (state): Record<string, string> => {
        const focus = focusKey.getState(state);
        return focus?.lit && focus.unit ? { "data-focus": focus.unit } : {};
      },
    },
    view: later.attach,
  });
}
