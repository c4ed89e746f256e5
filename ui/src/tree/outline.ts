/**
 * The outline's rules: which headings show when sections are folded, how a
 * fold is named so that it survives edits above it, which heading holds the
 * caret, and how an answer of the engine is taken only for the text it
 * describes.
 */
import type { Request } from "../services/bridge";

/** One heading as the engine answers it; `from` counts UTF-16 units in the whole document, `line` from 1. */
export interface OutlineEntry {
  level: number;
  text: string;
  from: number;
  line: number;
}

/** Start indent of an outline row in pixels; the fold mark takes its first 12. */
export function outlineIndent(level: number): number {
  return 2 + 12 * (level - 1);
}

/**
 * Each heading's fold key: level, ":", text, "#" and how many earlier headings
 * share that level and text. Editing above a heading leaves its key alone.
 */
export function foldKeys(headings: readonly OutlineEntry[]): string[] {
  const seen = new Map<string, number>();
  return headings.map((h) => {
    const base = `${h.level}:${h.text}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return `${base}#${n}`;
  });
}

/** Whether the heading at `index` opens a section with deeper headings in it. */
export function isParent(headings: readonly OutlineEntry[], index: number): boolean {
  const next = headings[index + 1];
  return !!next && next.level > headings[index]!.level;
}

/** The index just past the section the heading at `index` opens. */
function sectionEnd(headings: readonly OutlineEntry[], index: number): number {
  const level = headings[index]!.level;
  let end = index + 1;
  while (end < headings.length && headings[end]!.level > level) end++;
  return end;
}

/**
 * For each heading, the heading shown for it: itself, or the outermost folded
 * section it lies inside.
 */
export function shownAs(headings: readonly OutlineEntry[], folds: ReadonlySet<string>): number[] {
  const keys = foldKeys(headings);
  const result = headings.map((_, i) => i);
  for (let i = 0; i < headings.length; i++) {
    if (result[i] !== i || !folds.has(keys[i]!) || !isParent(headings, i)) continue;
    const end = sectionEnd(headings, i);
    for (let j = i + 1; j < end; j++) result[j] = i;
  }
  return result;
}

/** The index of the last heading that starts at or before `caret`; -1 before the first. */
export function headingAt(headings: readonly OutlineEntry[], caret: number): number {
  let found = -1;
  for (let i = 0; i < headings.length && headings[i]!.from <= caret; i++) found = i;
  return found;
}

/** What Right or Left does on a heading row (Right is inward; the caller swaps them right to left). */
export type OutlineMove = { type: "fold" | "unfold"; key: string } | { type: "focus"; index: number } | { type: "none" };

export function outlineMove(
  headings: readonly OutlineEntry[],
  index: number,
  inward: boolean,
  folds: ReadonlySet<string>,
): OutlineMove {
  const key = foldKeys(headings)[index]!;
  const parent = isParent(headings, index);
  if (inward) {
    if (parent && folds.has(key)) return { type: "unfold", key };
    return parent ? { type: "focus", index: index + 1 } : { type: "none" };
  }
  if (parent && !folds.has(key)) return { type: "fold", key };
  const level = headings[index]!.level;
  for (let i = index - 1; i >= 0; i--) if (headings[i]!.level < level) return { type: "focus", index: i };
  return { type: "none" };
}

/** What the outline needs of the selected document. */
export interface OutlineSource {
  key: string;
  id: string;
  kind: "markdown" | "text";
  /** The engine revision the session's text stands at. */
  revision(): number;
  /** Raised by every local change. */
  generation(): number;
  /** Sends unsent edits, so the engine outlines what the writer sees. */
  flush(): Promise<void>;
  /** Calls `listener` after every change of the document; answers the unsubscribe. */
  subscribe(listener: () => void): () => void;
  /** The caret's offset in the whole document, or null when no editor shows it. */
  caret(): number | null;
  /** The row of `headings` the writing view reports for its caret, when it is the view in use. */
  writingHeading?(headings: readonly OutlineEntry[]): number | null;
  /** Puts the caret at a heading (writing view when it shows the document, else the source view); `index` is its row in `headings`. */
  goTo(entry: OutlineEntry, index?: number, headings?: readonly OutlineEntry[]): void;
  /** The folded sections; they live on the session as long as its tab. */
  folds(): ReadonlySet<string>;
  setFolds(folds: ReadonlySet<string>): void;
}

/**
 * Flushes and asks for the outline; answers the headings, or null when the
 * document changed while the answer was on the way (the next answer will do).
 */
export async function loadOutline(source: OutlineSource, request: <T>(r: Request) => Promise<T>): Promise<OutlineEntry[] | null> {
  await source.flush();
  const generation = source.generation();
  const revision = source.revision();
  const answer = await request<{ headings: OutlineEntry[]; revision: number }>({ type: "outline", id: source.id, revision });
  if (source.generation() !== generation || answer.revision !== source.revision()) return null;
  return answer.headings;
}
