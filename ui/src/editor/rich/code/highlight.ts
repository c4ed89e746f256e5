/**
 * Colours of fenced code in the writing view, from the same parsers and
 * token classes as the source view, kept cheap for long listings and long
 * selections: small blocks are coloured on the keystroke's own path, larger
 * ones after a pause, very long ones not at all; a selection over thousands
 * of token spans takes a block's colours away until it shrinks again. In a
 * long document only the blocks drawn in full are coloured (the others stand
 * in as boxes): a set of every listing's spans cost each keystroke a walk
 * through all of them.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";
import { classHighlighter, highlightTree } from "@lezer/highlight";
import { changedRanges } from "../tables/commands";
import { describe, ensure, parserOf } from "./languages";
import { drawnRanges, sameRanges } from "../offscreen";
import { meets, type Stretch } from "../typography/stretch";

/** Past this many lines a block stays one run of plain text in the writing view. */
export const CODE_HIGHLIGHT_LINES = 1500;
/** Blocks up to this many characters are coloured on the keystroke's own path. */
export const SYNC_LIMIT = 12 * 1024;
/** Past this many characters a block is never coloured here. */
export const CODE_LIMIT = 512 * 1024;
/** A block's colours go while the selection covers more of its token spans than this ... */
export const WITHDRAW_ABOVE = 8000;
/** ... and return once it covers this many or fewer. */
export const RESTORE_AT = 7000;
/** An edit touching blocks with more decorations than this lays every colour out again. */
export const REBUILD_ABOVE = 2000;
/** The pause before queued blocks are coloured, and between looks while an input method composes. */
export const CODE_WAIT = 150;

/** A run of the block's text and its classes. */
export interface Token {
  from: number;
  to: number;
  class: string;
}

/** The tokens of code under a parser, in order, with the highlighter's `tok-` classes. */
export function tokensOf(text: string, parser: NonNullable<ReturnType<typeof parserOf>>): Token[] {
  const tokens: Token[] = [];
  highlightTree(parser.parse(text), classHighlighter, (from, to, classes) => {
    if (to > from) tokens.push({ from, to, class: classes });
  });
  return tokens;
}

/** Whether a text has more than `limit` lines, counting only that far. */
function moreLinesThan(text: string, limit: number): boolean {
  let lines = 1;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) if (++lines > limit) return true;
  return false;
}

export const codeHighlightKey = new PluginKey<HighlightState>("kavelu-code-highlight");

interface HighlightState {
  set: DecorationSet;
  /** Positions of the code blocks whose colours are withdrawn. */
  withdrawn: number[];
  /** The withdrawal question was put off by a composition. */
  deferred: boolean;
  /** The stretches coloured, or null for the whole document. */
  drawn: Stretch[] | null;
}

interface Meta {
  recolour?: boolean;
  ask?: boolean;
}

/** The number of tokens overlapping [from, to), found by halving the sorted list at both ends. */
export function overlapping(tokens: readonly Token[], from: number, to: number): number {
  let lo = 0;
  let hi = tokens.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tokens[mid]!.to <= from) lo = mid + 1;
    else hi = mid;
  }
  let a = lo;
  hi = tokens.length;
  while (a < hi) {
    const mid = (a + hi) >> 1;
    if (tokens[mid]!.from < to) a = mid + 1;
    else hi = mid;
  }
  return Math.max(0, a - lo);
}

/**
 * The colouring plug-in. Tokens are kept per block node (an untouched block
 * is the same node after an edit and keeps them); parsers load on first use
 * and every block is coloured again when one arrives.
 */
export function codeHighlight(): Plugin {
  const cache = new WeakMap<ProseNode, Token[] | null>();
  const queue = new Set<ProseNode>();
  let view: EditorView | null = null;
  let queueTimer: ReturnType<typeof setTimeout> | undefined;
  let recolourTimer: ReturnType<typeof setTimeout> | undefined;
  let askTimer: ReturnType<typeof setTimeout> | undefined;

  const recolour = () => {
    if (recolourTimer !== undefined || !view) return;
    const attempt = () => {
      recolourTimer = undefined;
      if (!view || view.isDestroyed) return;
      // A recolouring would redraw the very text an input method is composing.
      if (view.composing) {
        recolourTimer = setTimeout(attempt, CODE_WAIT);
        return;
      }
      view.dispatch(view.state.tr.setMeta(codeHighlightKey, { recolour: true } satisfies Meta).setMeta("addToHistory", false));
    };
    recolourTimer = setTimeout(attempt, 0);
  };

  const workQueue = () => {
    queueTimer = undefined;
    if (!view) return;
    const live = new Set<ProseNode>();
    view.state.doc.descendants((node) => {
      if (node.type.name === "code_block") live.add(node);
      return !node.isTextblock;
    });
    let coloured = false;
    for (const node of queue) {
      if (cache.has(node) || !live.has(node)) continue;
      const parser = parserOf(String(node.attrs.language ?? ""));
      if (!parser) continue;
      cache.set(node, tokensOf(node.textContent, parser));
      coloured = true;
    }
    queue.clear();
    if (coloured) recolour();
  };

  const tokensFor = (node: ProseNode): Token[] | null => {
    const kept = cache.get(node);
    if (kept !== undefined) return kept;
    const info = String(node.attrs.language ?? "");
    if (!describe(info)) return null;
    const text = node.textContent;
    if (text.length > CODE_LIMIT) return null;
    if (moreLinesThan(text, CODE_HIGHLIGHT_LINES)) {
      cache.set(node, null);
      return null;
    }
    const parser = parserOf(info);
    if (!parser) {
      ensure(info, recolour);
      return null;
    }
    if (text.length > SYNC_LIMIT) {
      queue.add(node);
      if (queueTimer !== undefined) clearTimeout(queueTimer);
      queueTimer = setTimeout(workQueue, CODE_WAIT);
      return null;
    }
    const tokens = tokensOf(text, parser);
    cache.set(node, tokens);
    return tokens;
  };

  const decorationsOf = (node: ProseNode, pos: number): Decoration[] =>
    (tokensFor(node) ?? []).map((token) => Decoration.inline(pos + 1 + token.from, pos + 1 + token.to, { class: token.class }));

  const inDrawn = (drawn: Stretch[] | null, pos: number, size: number) => drawn === null || drawn.some((range) => meets(range, pos, size));

  const full = (doc: ProseNode, withdrawn: readonly number[], drawn: Stretch[] | null): DecorationSet => {
    const decorations: Decoration[] = [];
    const visit = (node: ProseNode, pos: number): boolean => {
      if (node.type.name === "code_block") {
        if (!withdrawn.includes(pos)) decorations.push(...decorationsOf(node, pos));
        return false;
      }
      return !node.isTextblock;
    };
    doc.forEach((child, offset) => {
      if (!inDrawn(drawn, offset, child.nodeSize)) return;
      if (visit(child, offset)) child.descendants((node, pos) => visit(node, offset + 1 + pos));
    });
    return DecorationSet.create(doc, decorations);
  };

  const mapRanges = (tr: Transaction, drawn: Stretch[] | null) =>
    drawn && drawn.map((range) => ({ from: tr.mapping.map(range.from, -1), to: tr.mapping.map(range.to, 1) }));

  const withdrawal = (state: EditorState, before: readonly number[]): number[] => {
    const ranges = state.selection.ranges.map((r) => ({ from: r.$from.pos, to: r.$to.pos }));
    const covered = ranges.reduce((sum, r) => sum + (r.to - r.from), 0);
    if (covered < RESTORE_AT) return [];
    const out: number[] = [];
    for (const range of ranges) {
      state.doc.nodesBetween(range.from, range.to, (node, pos) => {
        if (node.type.name !== "code_block") return !node.isTextblock;
        const tokens = cache.get(node);
        if (!tokens) return false;
        let count = 0;
        for (const r of ranges) count += overlapping(tokens, r.from - pos - 1, r.to - pos - 1);
        const limit = before.includes(pos) ? RESTORE_AT : WITHDRAW_ABOVE;
        if (count > limit && !out.includes(pos)) out.push(pos);
        return false;
      });
    }
    return out.sort((a, b) => a - b);
  };

  const apply = (tr: Transaction, previous: HighlightState, state: EditorState): HighlightState => {
    const meta = (tr.getMeta(codeHighlightKey) as Meta | undefined) ?? {};
    const mapped = previous.withdrawn.map((pos) => tr.mapping.map(pos));
    let withdrawn = mapped;
    let deferred = previous.deferred;
    if (tr.getMeta("composition") !== undefined && !meta.ask) deferred = true;
    else {
      withdrawn = withdrawal(state, mapped);
      deferred = false;
    }
    const changed = withdrawn.length !== mapped.length || withdrawn.some((pos, i) => pos !== mapped[i]);
    const drawn = drawnRanges(state);
    const moved = !sameRanges(drawn, tr.docChanged ? mapRanges(tr, previous.drawn) : previous.drawn);
    if (meta.recolour || changed || moved) return { set: full(state.doc, withdrawn, drawn), withdrawn, deferred, drawn };
    if (!tr.docChanged) return { ...previous, withdrawn, deferred };
    let set = previous.set.map(tr.mapping, state.doc);
    const blocks: { node: ProseNode; pos: number }[] = [];
    for (const range of changedRanges([tr], state.doc)) {
      state.doc.nodesBetween(range.from, range.to, (node, pos) => {
        if (node.type.name === "code_block") {
          if (!blocks.some((b) => b.pos === pos)) blocks.push({ node, pos });
          return false;
        }
        return !node.isTextblock;
      });
    }
    if (blocks.length === 0) return { set, withdrawn, deferred, drawn };
    const old = blocks.flatMap((b) => set.find(b.pos, b.pos + b.node.nodeSize));
    if (old.length > REBUILD_ABOVE) return { set: full(state.doc, withdrawn, drawn), withdrawn, deferred, drawn };
    set = set.remove(old);
    const added = blocks.filter((b) => !withdrawn.includes(b.pos) && inDrawn(drawn, b.pos, b.node.nodeSize)).flatMap((b) => decorationsOf(b.node, b.pos));
    return { set: set.add(state.doc, added), withdrawn, deferred, drawn };
  };

  return new Plugin<HighlightState>({
    key: codeHighlightKey,
    state: {
      init: (_config, state) => {
        const drawn = drawnRanges(state);
        return { set: full(state.doc, [], drawn), withdrawn: [], deferred: false, drawn };
      },
      apply: (tr, previous, _old, state) => apply(tr, previous, state),
    },
    view(editorView) {
      view = editorView;
      return {
        update(current) {
          const state = codeHighlightKey.getState(current.state);
          if (!state?.deferred || askTimer !== undefined) return;
          const ask = () => {
            askTimer = undefined;
            if (current.isDestroyed) return;
            if (current.composing) {
              askTimer = setTimeout(ask, CODE_WAIT);
              return;
            }
            current.dispatch(current.state.tr.setMeta(codeHighlightKey, { ask: true } satisfies Meta).setMeta("addToHistory", false));
          };
          askTimer = setTimeout(ask, CODE_WAIT);
        },
        destroy() {
          view = null;
          for (const timer of [queueTimer, recolourTimer, askTimer]) if (timer !== undefined) clearTimeout(timer);
        },
      };
    },
    props: {
      decorations: (state) => codeHighlightKey.getState(state)?.set ?? null,
    },
  });
}
