/**
 * The writing view's AI spans: which sentences the program's assistant wrote
 * and nobody has changed since, as editor positions. The field is carried
 * through every transaction: a sentence whose text changes fades (is dropped),
 * text typed at a sentence's edge stays outside it, marks, headings, lists and
 * blocks trading places change no text and fade nothing, Enter in a sentence
 * keeps both pieces, and undo and redo bring back exactly the spans their
 * document had. The spans are drawn as a faint ground (`data-authorship`), a
 * decoration, so neither the file nor any copy carries a trace of them.
 *
 * The one way to make a span is `markAi`; `aiSpans` reads them. A span is
 * `{ from, to, at }`: editor positions and the whole seconds since the Unix
 * epoch when the assistant wrote it; spans are sorted, never empty, never
 * overlap, and each lies in one textblock.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { ReplaceAroundStep, ReplaceStep, type Step } from "@milkdown/kit/prose/transform";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { touches, type AuthorshipSpan } from "../../../document/authorship";
import { sentences } from "./sentences";
import { pausedDispatch } from "../pausedDispatch";

/** The attribute the ground is drawn from. */
export const AUTHORSHIP = "data-authorship";
/** How long the drawing waits before it looks again whether a composition ended. */
export const AUTHORSHIP_SETTLE_MS = 150;
/** How many documents (with their spans) undo and redo can bring back. */
export const REMEMBERED = 64;

/** What a transaction can tell the marks. */
export type AuthorshipMeta =
  | { add: AuthorshipSpan }
  | { set: readonly AuthorshipSpan[] }
  | { restore: readonly AuthorshipSpan[] }
  | "settle";

interface Remembered {
  doc: ProseNode;
  spans: readonly AuthorshipSpan[];
}

export interface AuthorshipState {
  ranges: readonly AuthorshipSpan[];
  shown: DecorationSet;
  remembered: readonly Remembered[];
}

export const authorshipKey = new PluginKey<AuthorshipState>("kavelu-authorship");

/** The view's spans. */
export function aiSpans(state: EditorState): readonly AuthorshipSpan[] {
  return authorshipKey.getState(state)?.ranges ?? [];
}

/** The transaction, telling the marks that the assistant wrote `from`..`to` (positions of the transaction's document). */
export function markAi(tr: Transaction, from: number, to: number, at = Math.floor(Date.now() / 1000)): Transaction {
  return tr.setMeta(authorshipKey, { add: { from, to, at } } satisfies AuthorshipMeta);
}

const LEAF = (node: ProseNode) => (node.type.name === "hardbreak" ? "\n" : "\ufffc");

function textOf(doc: ProseNode, from: number, to: number): string {
  return from < to ? doc.textBetween(from, to, "", LEAF) : "";
}

/** Each span cut into its pieces, one per textblock it covers; empty pieces go; sorted. */
export function settle(doc: ProseNode, spans: readonly AuthorshipSpan[]): AuthorshipSpan[] {
  const size = doc.content.size;
  const out: AuthorshipSpan[] = [];
  for (const span of spans) {
    const from = Math.max(0, Math.min(span.from, size));
    const to = Math.max(0, Math.min(span.to, size));
    if (to <= from) continue;
    const $from = doc.resolve(from);
    if ($from.parent.isTextblock && to <= $from.end()) {
      out.push({ from, to, at: span.at });
      continue;
    }
    doc.nodesBetween(from, to, (node, pos) => {
      if (!node.isTextblock) return true;
      const start = Math.max(from, pos + 1);
      const end = Math.min(to, pos + 1 + node.content.size);
      if (end > start) out.push({ from: start, to: end, at: span.at });
      return false;
    });
  }
  out.sort((a, b) => a.from - b.from || a.to - b.to);
  // Never overlapping: a later piece that starts inside an earlier one is cut to begin after it.
  const kept: AuthorshipSpan[] = [];
  for (const span of out) {
    const last = kept[kept.length - 1];
    if (last && span.from < last.to) {
      if (span.to > last.to) kept.push({ from: last.to, to: span.to, at: span.at });
      continue;
    }
    kept.push(span);
  }
  return kept;
}

/** The textblocks holding text that lie wholly inside `from`..`to`, or null when the range cuts through one. */
function wholeBlocks(doc: ProseNode, from: number, to: number, offset = 0): { node: ProseNode; pos: number }[] | null {
  const found: { node: ProseNode; pos: number }[] = [];
  let cut = false;
  doc.nodesBetween(from, to, (node, pos) => {
    if (cut) return false;
    if (!node.isTextblock) return true;
    if (node.content.size === 0) return false;
    if (pos >= from && pos + node.nodeSize <= to) found.push({ node, pos: pos + offset });
    else cut = true;
    return false;
  });
  return cut ? null : found;
}

/**
 * A replacement that only rearranges whole textblocks (blocks trading places, a
 * table's rows in another order, a paragraph put back as a heading): each span
 * inside a moved block moves with it. Null when the step is anything else.
 */
function rearranged(step: Step, before: ProseNode, spans: readonly AuthorshipSpan[]): AuthorshipSpan[] | null {
  if (!(step instanceof ReplaceStep) || step.from === step.to) return null;
  const slice = step.slice;
  if (slice.openStart !== 0 || slice.openEnd !== 0 || slice.content.size === 0) return null;
  const old = wholeBlocks(before, step.from, step.to);
  if (!old || old.length === 0) return null;
  const fresh: { node: ProseNode; pos: number }[] = [];
  slice.content.nodesBetween(0, slice.content.size, (node, pos) => {
    if (!node.isTextblock) return true;
    if (node.content.size > 0) fresh.push({ node, pos: step.from + pos });
    return false;
  });
  if (fresh.length !== old.length) return null;
  // The very same node first (two paragraphs that read alike are still two), then equal content.
  const match: number[] = new Array(old.length).fill(-1);
  const used = new Set<number>();
  old.forEach((block, i) => {
    const j = fresh.findIndex((candidate, k) => !used.has(k) && candidate.node === block.node);
    if (j >= 0) {
      match[i] = j;
      used.add(j);
    }
  });
  for (let i = 0; i < old.length; i++) {
    if (match[i]! >= 0) continue;
    const j = fresh.findIndex((candidate, k) => !used.has(k) && candidate.node.content.eq(old[i]!.node.content));
    if (j < 0) return null;
    match[i] = j;
    used.add(j);
  }
  const map = step.getMap();
  const out: AuthorshipSpan[] = [];
  for (const span of spans) {
    if (span.to <= step.from || span.from >= step.to) {
      const from = map.map(span.from, 1);
      const to = map.map(span.to, -1);
      if (to > from) out.push({ from, to, at: span.at });
      continue;
    }
    const i = old.findIndex((block) => span.from > block.pos && span.to < block.pos + block.node.nodeSize);
    if (i < 0) continue;
    const shift = fresh[match[i]!]!.pos - old[i]!.pos;
    out.push({ from: span.from + shift, to: span.to + shift, at: span.at });
  }
  return out;
}

/** The regions of the old document a step changes, and whether its text changed there. */
function changedRegions(step: Step, before: ProseNode): { from: number; to: number }[] | null {
  if (step instanceof ReplaceStep) {
    const taken = textOf(before, step.from, step.to);
    const given = step.slice.content.textBetween(0, step.slice.content.size, "", LEAF);
    return taken === given ? null : [{ from: step.from, to: step.to }];
  }
  if (step instanceof ReplaceAroundStep) {
    const taken = textOf(before, step.from, step.gapFrom) + textOf(before, step.gapTo, step.to);
    const given = step.slice.content.textBetween(0, step.slice.content.size, "", LEAF);
    return taken === given ? null : [{ from: step.from, to: step.gapFrom }, { from: step.gapTo, to: step.to }];
  }
  return null;
}

/** The spans carried through one step of a transaction (`before` being the document it applies to); `faded` tells whether one went. */
function throughStep(step: Step, before: ProseNode, spans: readonly AuthorshipSpan[]): { spans: AuthorshipSpan[]; faded: boolean } {
  const moved = rearranged(step, before, spans);
  if (moved) return { spans: moved, faded: false };
  const regions = changedRegions(step, before);
  const map = step.getMap();
  const out: AuthorshipSpan[] = [];
  let faded = false;
  for (const span of spans) {
    if (regions && regions.some((r) => touches(span, r.from, r.to))) {
      faded = true;
      continue;
    }
    const from = map.map(span.from, 1);
    const to = map.map(span.to, -1);
    if (to > from) out.push({ from, to, at: span.at });
  }
  return { spans: out, faded };
}

/** The spans carried through every step of a transaction, settled. */
export function carryThrough(tr: Transaction, spans: readonly AuthorshipSpan[]): { spans: AuthorshipSpan[]; faded: boolean } {
  let current: readonly AuthorshipSpan[] = spans;
  let faded = false;
  tr.steps.forEach((step, i) => {
    const result = throughStep(step, tr.docs[i]!, current);
    current = result.spans;
    faded ||= result.faded;
  });
  return { spans: settle(tr.doc, current), faded };
}

/** The spans with a stretch the assistant wrote added: cut at textblocks and into sentences; spans it overlaps go. */
export function addSpan(doc: ProseNode, spans: readonly AuthorshipSpan[], added: AuthorshipSpan): AuthorshipSpan[] {
  const size = doc.content.size;
  const from = Math.max(0, Math.min(added.from, size));
  const to = Math.max(0, Math.min(added.to, size));
  const fresh: AuthorshipSpan[] = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isTextblock) return true;
    const start = Math.max(from, pos + 1);
    const end = Math.min(to, pos + 1 + node.content.size);
    if (end > start) fresh.push(...sentences(doc, start, end, added.at));
    return false;
  });
  const kept = spans.filter((span) => !fresh.some((f) => f.from < span.to && f.to > span.from));
  return [...kept, ...fresh].sort((a, b) => a.from - b.from);
}

function isHistoryStep(tr: Transaction): boolean {
  return tr.getMeta("history$") !== undefined;
}

function drawn(doc: ProseNode, spans: readonly AuthorshipSpan[]): DecorationSet {
  if (spans.length === 0) return DecorationSet.empty;
  return DecorationSet.create(doc, spans.map((span) => Decoration.inline(span.from, span.to, { [AUTHORSHIP]: "ai" }, { at: span.at })));
}

function remember(list: readonly Remembered[], ...entries: Remembered[]): Remembered[] {
  const next = [...list, ...entries];
  return next.length > REMEMBERED ? next.slice(next.length - REMEMBERED) : next;
}

/** The marks' plug-in. */
export function authorship(): Plugin<AuthorshipState> {
  const later = pausedDispatch(authorshipKey, "settle", AUTHORSHIP_SETTLE_MS);

  return new Plugin<AuthorshipState>({
    key: authorshipKey,
    state: {
      init: () => ({ ranges: [], shown: DecorationSet.empty, remembered: [] }),
      apply(tr, previous, old): AuthorshipState {
        const meta = tr.getMeta(authorshipKey) as AuthorshipMeta | undefined;
        const history = isHistoryStep(tr);
        if (meta === undefined) {
          if (!tr.docChanged) return previous;
          // A document with no marks pays for nothing but this test.
          if (previous.ranges.length === 0 && !(history && previous.remembered.length > 0)) return previous;
        }
        let ranges = previous.ranges;
        let remembered = previous.remembered;
        let changed = false;
        if (meta !== undefined && meta !== "settle" && "set" in meta) {
          ranges = settle(tr.doc, meta.set);
          remembered = [];
          changed = true;
        } else if (meta !== undefined && meta !== "settle" && "restore" in meta) {
          ranges = settle(tr.doc, meta.restore);
          changed = true;
        } else if (tr.docChanged) {
          const back = history ? [...remembered].reverse().find((entry) => entry.doc.eq(tr.doc)) : undefined;
          if (back) {
            ranges = back.spans;
            changed = true;
          } else {
            const carried = carryThrough(tr, ranges);
            ranges = carried.spans;
            changed = carried.faded;
          }
        }
        if (meta !== undefined && meta !== "settle" && "add" in meta) {
          ranges = addSpan(tr.doc, ranges, meta.add);
          changed = true;
        }
        if (tr.docChanged && !history && (changed || previous.ranges.length > 0 || ranges.length > 0)) {
          remembered = remember(remembered, { doc: old.doc, spans: previous.ranges }, { doc: tr.doc, spans: ranges });
        }
        if (later.view?.composing && meta !== "settle") {
          later.start();
          return { ranges, remembered, shown: tr.docChanged ? previous.shown.map(tr.mapping, tr.doc) : previous.shown };
        }
        const shown = ranges === previous.ranges && !tr.docChanged && meta !== "settle" ? previous.shown : drawn(tr.doc, ranges);
        return { ranges, remembered, shown };
      },
    },
    props: {
      decorations: (state) => authorshipKey.getState(state)?.shown,
    },
    view: later.attach,
  });
}

/** The span whose text holds a position, or none. */
export function spanAt(state: EditorState, pos: number): AuthorshipSpan | null {
  return aiSpans(state).find((span) => span.from <= pos && pos < span.to) ?? null;
}

/** The earliest time of the AI spans that together cover every character of `from`..`to`, or null. */
export function aiTimeOver(state: EditorState, from: number, to: number): number | null {
  if (from >= to) return null;
  const doc = state.doc;
  const spans = aiSpans(state).filter((span) => span.to > from && span.from < to).sort((a, b) => a.from - b.from);
  let reached = from;
  let earliest: number | null = null;
  for (const span of spans) {
    // A gap holding no character (block boundaries) does not break the cover.
    if (span.from > reached && doc.textBetween(reached, span.from, "", "\ufffc") !== "") return null;
    reached = Math.max(reached, span.to);
    earliest = earliest === null ? span.at : Math.min(earliest, span.at);
  }
  if (reached < to && doc.textBetween(reached, to, "", "\ufffc") !== "") return null;
  return earliest;
}
