/**
 * The publish strip of the window: what the last copy, save or write left to do.
 * One record per window (or none); it belongs to the window, not to a document, and
 * outlives the dialog. A new strip replaces the old one whole, so its pictures,
 * marks and timer start afresh.
 */
import { createStore, useStore } from "../stores/store";
import { t, type MessageValues } from "../i18n/translate";
import type { PublishImage } from "./publish";

/** A text the strip says: as given, or a message it words again in the interface language in force. */
export type StripWords = string | { key: string; values?: MessageValues };

/** The words in the interface language now. */
export function stripText(words: StripWords): string {
  return typeof words === "string" ? words : t(words.key, words.values);
}

export interface PublishStripRecord {
  /** The destination's name as the dialog showed it. */
  name: string;
  /** The document the pictures belong to. */
  id: string;
  /** The pictures to paste one by one, in order. */
  images: PublishImage[];
  /** What was written: how many and the first path, which the reveal button shows. */
  saved?: { count: number; path: string };
  /** Said in place of the usual sentence. */
  message?: string;
  /** The step numbers already copied. */
  done: number[];
  /** The messages `name` and `message` were worded from, worded again when the interface's language changes. */
  words: { name: StripWords; message?: StripWords };
  /** Raised by every new strip. */
  seq: number;
}

const strip = createStore<PublishStripRecord | null>(null);
let shown = 0;

/** Replaces the strip; only the pictures with a step are kept. */
export function showStrip(next: { name: StripWords; id: string; images: readonly PublishImage[]; saved?: { count: number; path: string }; message?: StripWords }): void {
  strip.set({
    name: stripText(next.name),
    id: next.id,
    images: next.images.filter((image) => image.step !== null && image.step !== undefined),
    ...(next.saved ? { saved: next.saved } : {}),
    ...(next.message !== undefined ? { message: stripText(next.message) } : {}),
    done: [],
    seq: ++shown,
    words: { name: next.name, ...(next.message !== undefined ? { message: next.message } : {}) },
  });
}

/** Marks a step as copied, once; a strip replaced meanwhile is left alone. */
export function markCopied(step: number, seq?: number): void {
  strip.set((current) => {
    if (!current || (seq !== undefined && current.seq !== seq) || current.done.includes(step)) return current;
    return { ...current, done: [...current.done, step] };
  });
}

export function closeStrip(): void {
  strip.set(null);
}

/** The strip on show now. */
export function currentStrip(): PublishStripRecord | null {
  return strip.get();
}

export function usePublishStrip(): PublishStripRecord | null {
  return useStore(strip);
}

/**
 * A countdown that can be held: the time left carries over every pause, and the
 * callback runs once when it reaches zero while running. Holds are counted by
 * reason, so the pointer leaving does not restart a countdown the focus still holds.
 */
export class PausableTimer {
  private left: number;
  private startedAt = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly holds = new Set<string>();
  private finished = false;

  constructor(
    ms: number,
    private readonly done: () => void,
    private readonly now: () => number = () => Date.now(),
  ) {
    this.left = ms;
    this.run();
  }

  /** Stops the time for `reason` until it is released. */
  hold(reason: string): void {
    if (this.finished || this.holds.has(reason)) return;
    this.holds.add(reason);
    if (this.timer === null) return;
    clearTimeout(this.timer);
    this.timer = null;
    this.left = Math.max(0, this.left - (this.now() - this.startedAt));
  }

  release(reason: string): void {
    if (!this.holds.delete(reason)) return;
    this.run();
  }

  stop(): void {
    this.finished = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private run(): void {
    if (this.finished || this.holds.size > 0 || this.timer !== null) return;
    this.startedAt = this.now();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.finished = true;
      this.done();
    }, this.left);
  }
}
