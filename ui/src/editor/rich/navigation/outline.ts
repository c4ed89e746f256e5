/**
 * Which heading of the writing view an outline row stands for, and the
 * navigation strip's decisions. The outline is read from the file by the
 * engine and the view by its own parser, and the two do not always agree on
 * what is a heading (front matter, a container's heading), so rows are found
 * by the block of the file they stand in and by their words, never by
 * counting headings.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";

/** A row of the outline as the engine reads it from the file. */
export interface OutlineEntry {
  level: number;
  text: string;
  /** Where the heading starts in the file, in UTF-16 units. */
  from: number;
}

/** A heading of the writing view. */
export interface WritingHeading {
  position: number;
  text: string;
  /** The index of the top-level block holding it. */
  block: number;
  /** Whether it is that block itself rather than inside a quotation or a list. */
  top: boolean;
}

/** A top-level block's stretch of the file and its position in the view. */
export interface MappedBlock {
  from: number;
  to: number;
  position: number;
}

const words = (text: string) => text.replace(/\s+/g, " ").trim();

/** Every heading of the view at any depth, in order. */
export function writingHeadings(doc: ProseNode): WritingHeading[] {
  const out: WritingHeading[] = [];
  doc.forEach((child, offset, index) => {
    if (child.type.name === "heading") {
      out.push({ position: offset, text: child.textContent, block: index, top: true });
      return;
    }
    child.descendants((node, relative) => {
      if (node.type.name !== "heading") return true;
      out.push({ position: offset + 1 + relative, text: node.textContent, block: index, top: false });
      return false;
    });
  });
  return out;
}

/** The view position each outline row goes to, or null for a row with no target. */
export function outlineTargets(entries: readonly OutlineEntry[], headings: readonly WritingHeading[], mapped: readonly MappedBlock[] | null): (number | null)[] {
  const rowWords = entries.map((entry) => words(entry.text));
  if (mapped && mapped.length > 0) {
    const seenInBlock = new Map<string, number>();
    return entries.map((entry, row) => {
      let index = mapped.findIndex((block) => block.to > entry.from);
      if (index < 0) index = mapped.length - 1;
      const own = headings.find((h) => h.block === index && h.top);
      if (own) return own.position;
      const key = `${index}\n${rowWords[row]}`;
      const ordinal = seenInBlock.get(key) ?? 0;
      seenInBlock.set(key, ordinal + 1);
      const alike = headings.filter((h) => h.block === index && words(h.text) === rowWords[row]);
      if (alike.length === 0) return mapped[index]!.position;
      return alike[Math.min(ordinal, alike.length - 1)]!.position;
    });
  }
  const seen = new Map<string, number>();
  return entries.map((_entry, row) => {
    const ordinal = seen.get(rowWords[row]!) ?? 0;
    seen.set(rowWords[row]!, ordinal + 1);
    const alike = headings.filter((h) => words(h.text) === rowWords[row]);
    if (ordinal < alike.length) return alike[ordinal]!.position;
    return headings[row]?.position ?? null;
  });
}

/** The row whose target is the last at or before `position` (the first of rows sharing it), or −1. */
export function rowAt(targets: readonly (number | null)[], position: number): number {
  let best = -1;
  let bestTarget = -Infinity;
  targets.forEach((target, row) => {
    if (target !== null && target <= position && target > bestTarget) {
      best = row;
      bestTarget = target;
    }
  });
  return best;
}

// ---- the navigation strip ----

export type UnitKind = "heading" | "table" | "image" | "code";

export interface Unit {
  kind: UnitKind;
  /** 1 to 6 for a heading, 0 otherwise. */
  level: number;
  pos: number;
  /** Its own title, clipped; empty when it has none. */
  summary: string;
  /** The few lines the card shows; empty when none. */
  preview: string;
}

export const CLIP = 40;
export const PREVIEW_CLIP = 120;
/** How much text of a section is gathered for its heading's preview. */
const GATHER = 240;
const GATHERED = 242;
/** The resting length of a heading's mark by level, and of every other kind's. */
const REST = [12, 10, 8, 7, 6, 6];
const REST_OTHER = 5;

/** Every white-space run one space, trimmed, cut to `limit` code points with "…" when cut. */
export function clip(text: string, limit: number): string {
  const points = [...words(text)];
  return points.length > limit ? `${points.slice(0, limit).join("")}…` : points.join("");
}

function cellsOf(row: ProseNode): string {
  const cells: string[] = [];
  row.forEach((cell) => {
    const text = words(cell.textContent);
    if (text) cells.push(text);
  });
  return cells.join(" · ");
}

/** A node's own title for the strip: a heading's text, a code block's language. */
export function summarise(node: ProseNode): string {
  if (node.type.name === "heading") return clip(node.textContent, CLIP);
  if (node.type.name === "code_block") return clip(String(node.attrs.language ?? ""), CLIP);
  return "";
}

function soloImage(node: ProseNode): ProseNode | null {
  if (node.type.name !== "paragraph" || node.childCount !== 1) return null;
  const child = node.firstChild!;
  return child.type.name === "image" ? child : null;
}

/** The lines a unit's card shows. */
export function previewOf(node: ProseNode): string {
  if (node.type.name === "table") {
    const header = node.firstChild ? clip(cellsOf(node.firstChild), PREVIEW_CLIP) : "";
    const first = node.childCount > 1 ? clip(cellsOf(node.child(1)), CLIP) : "";
    return first && [...header].length < PREVIEW_CLIP ? `${header}\n${first}` : header;
  }
  if (node.type.name === "code_block") {
    return node.textContent.split("\n").filter((line) => line.trim() !== "").slice(0, 3).map((line) => clip(line, CLIP)).join("\n");
  }
  const image = soloImage(node);
  if (image) {
    const alt = String(image.attrs.alt ?? "").trim();
    if (alt) return clip(alt, PREVIEW_CLIP);
    const src = String(image.attrs.src ?? "").split(/[?#]/)[0]!;
    const last = src.split("/").filter(Boolean).pop() ?? "";
    let name = last;
    try {
      name = decodeURIComponent(last);
    } catch {
      // A name that is not percent-encoded text stays as written.
    }
    return clip(name, PREVIEW_CLIP);
  }
  return "";
}

/** A unit of one top-level block, placed from the block's start, or a paragraph whose words a heading's preview may gather. */
type Part = { unit: Omit<Unit, "pos" | "preview">; preview: string; at: number } | { paragraph: ProseNode };

// What each top-level block holds for the strip. Nodes are never changed, and an edit makes
// new nodes only along its path, so reading the document after a keystroke reads the block
// typed in and finds every other block's parts here.
const partsOf = new WeakMap<ProseNode, Part[]>();
const wordsOf = new WeakMap<ProseNode, string>();

function blockParts(block: ProseNode): Part[] {
  const known = partsOf.get(block);
  if (known) return known;
  const parts: Part[] = [];
  const take = (node: ProseNode, at: number): boolean => {
    const name = node.type.name;
    if (name === "heading") {
      parts.push({ unit: { kind: "heading", level: Math.min(6, Math.max(1, Number(node.attrs.level) || 1)), summary: summarise(node) }, preview: "", at });
      return false;
    }
    if (name === "table") {
      parts.push({ unit: { kind: "table", level: 0, summary: "" }, preview: previewOf(node), at });
      return false;
    }
    if (name === "code_block") {
      parts.push({ unit: { kind: "code", level: 0, summary: summarise(node) }, preview: previewOf(node), at });
      return false;
    }
    if (soloImage(node)) {
      parts.push({ unit: { kind: "image", level: 0, summary: "" }, preview: previewOf(node), at });
      return false;
    }
    if (name === "paragraph") {
      parts.push({ paragraph: node });
      return false;
    }
    return true;
  };
  if (take(block, 0)) block.descendants((node, pos) => take(node, pos + 1));
  partsOf.set(block, parts);
  return parts;
}

function paragraphWords(node: ProseNode): string {
  let text = wordsOf.get(node);
  if (text === undefined) {
    text = words(node.textContent);
    wordsOf.set(node, text);
  }
  return text;
}

/**
 * The strip's units, in document order: headings, tables, code blocks and
 * pictures standing alone. A heading's preview gathers the words of the
 * paragraphs after it, up to the next heading.
 */
export function collectUnits(doc: ProseNode): Unit[] {
  const units: Unit[] = [];
  let section: { unit: Unit; gathered: string } | null = null;
  const close = () => {
    if (section) section.unit.preview = clip(section.gathered.slice(0, GATHERED), PREVIEW_CLIP);
  };
  doc.forEach((block, offset) => {
    for (const part of blockParts(block)) {
      if ("paragraph" in part) {
        if (section && section.gathered.length <= GATHER) {
          const text = paragraphWords(part.paragraph);
          if (text) section.gathered += (section.gathered ? " " : "") + text;
        }
        continue;
      }
      const unit: Unit = { ...part.unit, pos: offset + part.at, preview: part.preview };
      units.push(unit);
      if (unit.kind === "heading") {
        close();
        section = { unit, gathered: "" };
      }
    }
  });
  close();
  return units;
}

/** The units that fit `capacity` marks: landmarks first, then whole heading levels from the deepest, then every n-th top heading. */
export function thin(units: readonly Unit[], capacity: number): Unit[] {
  if (capacity <= 0) return [];
  if (units.length <= capacity) return [...units];
  let kept = units.filter((unit) => unit.kind === "heading");
  for (let level = 6; level >= 2 && kept.length > capacity; level--) kept = kept.filter((unit) => unit.level < level);
  if (kept.length > capacity) {
    const step = Math.floor(kept.length / capacity);
    kept = kept.filter((_unit, i) => i % step === 0).slice(0, capacity);
  }
  return kept;
}

/** A mark's resting length in pixels. */
export function restLength(unit: Unit): number {
  return unit.kind === "heading" ? REST[unit.level - 1] ?? REST_OTHER : REST_OTHER;
}

/** The crest's height at a distance from the pointer: full at 0, none from `radius` on. */
export function crest(distance: number, radius: number): number {
  const d = Math.abs(distance);
  return d >= radius ? 0 : (1 + Math.cos((Math.PI * d) / radius)) / 2;
}

/**
 * The run of units the pane shows: the last whose top is above the pane's
 * bottom (by halving), and the last whose top is at or above the pane's top
 * (0 when none); null when the reader is above the first unit. A top that
 * cannot be read ends that search where it stands.
 */
export function litRange(count: number, top: (index: number) => number | null, paneTop: number, paneBottom: number): { first: number; last: number } | null {
  const lastWhere = (test: (t: number) => boolean): number => {
    let low = 0;
    let high = count - 1;
    let found = -1;
    while (low <= high) {
      const middle = (low + high) >> 1;
      const t = top(middle);
      if (t === null) break;
      if (test(t)) {
        found = middle;
        low = middle + 1;
      } else high = middle - 1;
    }
    return found;
  };
  if (count === 0) return null;
  const last = lastWhere((t) => t < paneBottom);
  if (last < 0) return null;
  const first = Math.max(0, lastWhere((t) => t <= paneTop));
  return { first: Math.min(first, last), last };
}

/** What the strip's showing is decided on. */
export interface StripMetrics {
  paneHeight: number;
  contentHeight: number;
  units: number;
}

/** Whether the strip shows: it appears at 2.5 screens and 4 units and stays down to 2.2 screens and 3 units. */
export function visible(shownBefore: boolean, metrics: StripMetrics): boolean {
  if (metrics.paneHeight <= 0) return shownBefore;
  const screens = metrics.contentHeight / metrics.paneHeight;
  return shownBefore ? screens >= 2.2 && metrics.units >= 3 : screens >= 2.5 && metrics.units >= 4;
}
