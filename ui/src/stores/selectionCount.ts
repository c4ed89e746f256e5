/**
 * What the writer has selected, counted for the status bar: one channel per
 * document session and editor, apart from the rest of the window's state, so
 * a dragged selection redraws only the count. Announcements are coalesced to
 * one per animation frame; a selection over `LAZY_SPAN` positions is counted
 * when the page is idle and reads "measuring" until then.
 */
import { useSyncExternalStore } from "react";
import type { EditSource } from "../session/annotations";
import type { TextFigures } from "../session/wordCount";

export interface CellCount {
  rows: number;
  columns: number;
}

export type SelectionCount = TextFigures | CellCount | "measuring" | 0;

/** Past this many positions a selection is counted when the page is idle. */
export const LAZY_SPAN = 200_000;

const counts = new Map<string, SelectionCount>();
const waiting = new Map<string, () => void>();
let active: string | null = null;
const listeners = new Set<() => void>();
let frame: number | null = null;
let version = 0;

const channel = (key: string, source: EditSource) => `${key}:${source}`;

function announce(): void {
  version++;
  if (frame !== null) return;
  const run = () => {
    frame = null;
    for (const listener of [...listeners]) listener();
  };
  frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(run) : (setTimeout(run, 16) as unknown as number);
}

function equal(a: SelectionCount | undefined, b: SelectionCount): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object") return false;
  const x = a as unknown as Record<string, number>;
  const y = b as unknown as Record<string, number>;
  const keys = Object.keys(y);
  return keys.length === Object.keys(x).length && keys.every((k) => x[k] === y[k]);
}

function store(name: string, count: SelectionCount): void {
  if (equal(counts.get(name), count)) return;
  counts.set(name, count);
  if (name === active) announce();
}

function cancel(name: string): void {
  waiting.get(name)?.();
  waiting.delete(name);
}

/** Stores a count for the session's editor. */
export function reportSelection(key: string, source: EditSource, count: SelectionCount): void {
  const name = channel(key, source);
  cancel(name);
  store(name, count);
}

/**
 * Counts a selection that spans `span` positions (a cheap upper bound):
 * at once up to `LAZY_SPAN`, else when the page is idle.
 */
export function reportSelectionSpan(key: string, source: EditSource, span: number, measure: () => TextFigures): void {
  const name = channel(key, source);
  cancel(name);
  const take = () => {
    const figures = measure();
    store(name, figures.chars === 0 ? 0 : figures);
  };
  if (span <= 0) {
    store(name, 0);
    return;
  }
  if (span <= LAZY_SPAN) {
    take();
    return;
  }
  if (!counts.has(name) || counts.get(name) === 0) store(name, "measuring");
  const later = () => {
    waiting.delete(name);
    take();
  };
  if (typeof requestIdleCallback === "function") {
    const id = requestIdleCallback(later, { timeout: 500 });
    waiting.set(name, () => cancelIdleCallback(id));
  } else {
    const id = setTimeout(later, 200);
    waiting.set(name, () => clearTimeout(id));
  }
}

/** The editor the writer works in now: its count is the one shown. */
export function selectionEditorActive(key: string, source: EditSource): void {
  const name = channel(key, source);
  if (active === name) return;
  active = name;
  announce();
}

export function forgetSelection(key: string, source: EditSource): void {
  const name = channel(key, source);
  cancel(name);
  counts.delete(name);
  if (active === name) {
    active = null;
    announce();
  }
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The count of the active editor when it belongs to this session, else 0. */
export function selectionCountOf(key: string | undefined): SelectionCount {
  if (!key || !active || !active.startsWith(`${key}:`)) return 0;
  return counts.get(active) ?? 0;
}

/** The status bar's count for a session's selection, re-rendered at most once a frame. */
export function useSelectionCount(key: string | undefined): SelectionCount {
  useSyncExternalStore(subscribe, () => version, () => version);
  return selectionCountOf(key);
}
