/**
 * The marks of the version preview when it shows source: every line of a
 * removed, changed or restored block carries the block's class and index,
 * the characters a changed block lost are marked inside it, and with only
 * the differences each run of unchanged blocks stands as one line.
 */
import { StateEffect, StateField, type Extension, type Range, type Text } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { blockMark, foldRuns, type Comparison } from "../services/history";

/** The classes of the three marks. */
export const HISTORY_CLASS = {
  removed: "history-removed",
  changed: "history-changed",
  restored: "history-restored",
} as const;

/** The attribute that names a marked node's block in the comparison. */
export const HISTORY_BLOCK = "data-history-block";

export interface MarkOptions {
  /** Start offsets of the blocks put back while the preview is open. */
  restored: readonly number[];
  /** Fold runs of unchanged blocks into one line each. */
  onlyChanges: boolean;
  /** The words of a folded run's line. */
  foldLabel(count: number): string;
}

class FoldLine extends WidgetType {
  constructor(
    readonly label: string,
    readonly first: number,
  ) {
    super();
  }

  eq(other: FoldLine): boolean {
    return other.label === this.label && other.first === this.first;
  }

  toDOM(): HTMLElement {
    const line = document.createElement("div");
    line.className = "history-fold";
    line.textContent = this.label;
    return line;
  }
}

const clamp = (n: number, max: number) => Math.min(Math.max(n, 0), max);

/** The decorations of a comparison over the version's text `doc`. */
export function sourceHistoryMarks(doc: Text, comparison: Comparison, options: MarkOptions): DecorationSet {
  const length = doc.length;
  const ranges: Range<Decoration>[] = [];
  const folded = new Set<number>();
  if (options.onlyChanges) {
    for (const run of foldRuns(comparison.blocks, options.restored)) {
      const first = comparison.blocks[run[0]!]!.oldRange!;
      const lastBlock = comparison.blocks[run[run.length - 1]!]!.oldRange!;
      const from = doc.lineAt(clamp(first[0], length)).from;
      const to = doc.lineAt(clamp(Math.max(lastBlock[1] - 1, lastBlock[0]), length)).to;
      for (const index of run) folded.add(index);
      const widget = new FoldLine(options.foldLabel(run.length), run[0]!);
      ranges.push(Decoration.replace({ widget, block: true }).range(from, to));
    }
  }
  comparison.blocks.forEach((block, index) => {
    if (folded.has(index) || !block.oldRange) return;
    const mark = blockMark(block, options.restored);
    if (!mark) return;
    const start = clamp(block.oldRange[0], length);
    const end = clamp(block.oldRange[1], length);
    const line = Decoration.line({ class: HISTORY_CLASS[mark], attributes: { [HISTORY_BLOCK]: String(index) } });
    for (let at = doc.lineAt(start).from; ; ) {
      const current = doc.lineAt(at);
      ranges.push(line.range(current.from));
      if (current.to >= end || current.number >= doc.lines) break;
      at = current.to + 1;
    }
    if (mark !== "changed") return;
    for (const [from, to] of block.removedChars) {
      const a = clamp(start + from, end);
      const b = clamp(start + to, end);
      if (b > a) ranges.push(Decoration.mark({ class: "history-gone" }).range(a, b));
    }
  });
  return Decoration.set(ranges, true);
}

/** Puts a set of marks on the preview's source view (or takes them off with `Decoration.none`). */
export const setHistoryMarks = StateEffect.define<DecorationSet>();

const marksField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    for (const effect of tr.effects) if (effect.is(setHistoryMarks)) return effect.value;
    return tr.docChanged ? Decoration.none : marks;
  },
  provide: (field) => EditorView.decorations.from(field),
});

/** The preview's mark slot: empty until marks are set, cleared by any new text. */
export const historyMarks: Extension = marksField;
