/**
 * Whether a transaction only edited text: every step replaced inline content
 * inside one textblock, or added or removed a mark, so every block of the
 * document stands where it stood, the same kind with the same attributes.
 * Typing, deleting a character, pasting a word and making a word bold are
 * such edits; a new paragraph, a joined one, a changed heading level or list
 * are not. What a plug-in reads of the document's blocks alone (their order,
 * their kinds, which of them hold letters) then changes only in the
 * textblocks named here, and it need not walk the whole document again.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import { AddMarkStep, RemoveMarkStep, ReplaceStep } from "@milkdown/kit/prose/transform";

/** One textblock a text edit changed: where it starts in the new document, and the node before and after. */
export interface EditedTextblock {
  pos: number;
  before: ProseNode;
  after: ProseNode;
}

/** Whether a replace step stays inside one textblock and puts only inline content there. */
function insideTextblock(step: ReplaceStep, doc: ProseNode): boolean {
  const slice = step.slice;
  if (slice.openStart !== 0 || slice.openEnd !== 0) return false;
  for (let i = 0; i < slice.content.childCount; i++) if (!slice.content.child(i).isInline) return false;
  const from = doc.resolve(step.from);
  return from.parent.isTextblock && step.to <= from.end();
}

/**
 * The textblocks a text edit changed, in the new document, each once; null
 * when the transaction did anything else (then the document's blocks may have
 * moved, split, joined or changed kind, and a reader of them starts afresh).
 * A transaction that changed nothing gives an empty list.
 */
export function editedTextblocks(tr: Transaction): EditedTextblock[] | null {
  if (!tr.docChanged) return [];
  // Several plug-ins ask of each transaction.
  let found = asked.get(tr);
  if (found === undefined) {
    found = readEdits(tr);
    asked.set(tr, found);
  }
  return found;
}

const asked = new WeakMap<Transaction, EditedTextblock[] | null>();

function readEdits(tr: Transaction): EditedTextblock[] | null {
  const ranges: { from: number; to: number }[] = [];
  for (let i = 0; i < tr.steps.length; i++) {
    const step = tr.steps[i]!;
    // A replace step's subclass (one that wraps content around a gap) moves blocks.
    if (step.constructor === ReplaceStep) {
      if (!insideTextblock(step as ReplaceStep, tr.docs[i]!)) return null;
    } else if (!(step instanceof AddMarkStep || step instanceof RemoveMarkStep)) {
      return null;
    }
    const { from, to } = step as unknown as { from: number; to: number };
    const after = tr.mapping.slice(i);
    ranges.push({ from: after.map(from, -1), to: after.map(to, 1) });
  }
  const found = new Map<number, EditedTextblock>();
  const back = tr.mapping.invert();
  let lost = false;
  for (const { from, to } of ranges) {
    tr.doc.nodesBetween(from, Math.max(from, to), (node, pos) => {
      if (lost || !node.isTextblock) return !lost;
      if (!found.has(pos)) {
        // Nothing but text moved: the block started at the same place of the old document, less what changed before it.
        const before = tr.before.nodeAt(back.map(pos, 1));
        if (before?.type === node.type) found.set(pos, { pos, before, after: node });
        else lost = true;
      }
      return false;
    });
  }
  return lost ? null : [...found.values()];
}
