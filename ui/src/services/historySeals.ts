/**
 * The window's own ends of a history version: when the writer leaves a
 * document (another comes in front, or the window is left for a second), the
 * version in progress is sealed, so what is written next starts a version of
 * its own. Seals run in the background and never report.
 */
import { useEffect, useRef } from "react";
import { BLUR_SEAL_MS } from "./history";

/** What sealing needs of a document. */
export interface SealableDocument {
  readonly closed: boolean;
  /** A tab brought back from the last session that has not been loaded. */
  readonly lazy: boolean;
  readonly info: { readonly path: string | null };
  /** Unix seconds of this window's last save of the document, null before. */
  readonly savedAt: number | null;
  sealHistory(cause?: string): Promise<void>;
}

/** Whether leaving a document ends its version: it is open, loaded, has a file and was saved in this window. */
export function sealable(doc: SealableDocument | null | undefined): doc is SealableDocument {
  return !!doc && !doc.closed && !doc.lazy && !!doc.info.path && doc.savedAt !== null;
}

/** Seals a document being left, in the background. */
export function sealLeaving(doc: SealableDocument | null | undefined): void {
  if (sealable(doc)) doc.sealHistory().catch(() => undefined);
}

interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const globalTimers: Timers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * The seals of one window, told which document is in front and when the
 * window loses and regains the focus. A focus loss of `BLUR_SEAL_MS` seals
 * the document in front once; the next seal of that kind needs the focus
 * back first.
 */
export class HistorySeals {
  private front: SealableDocument | null = null;
  private timer: unknown = null;
  private sealedThisAbsence = false;
  private away = false;

  constructor(private readonly timers: Timers = globalTimers) {}

  /** Another document (or none) comes in front: the one left is sealed. */
  show(doc: SealableDocument | null): void {
    if (doc === this.front) return;
    const left = this.front;
    this.front = doc;
    sealLeaving(left);
  }

  /** The window lost the focus. */
  blurred(): void {
    if (this.away) return;
    this.away = true;
    if (this.sealedThisAbsence) return;
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      this.sealedThisAbsence = true;
      sealLeaving(this.front);
    }, BLUR_SEAL_MS);
  }

  /** The window has the focus again. */
  focused(): void {
    this.away = false;
    this.sealedThisAbsence = false;
    this.cancel();
  }

  private cancel(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  dispose(): void {
    this.cancel();
    this.front = null;
  }
}

/** Seals the document in front as the writer leaves it: for another document, or the window for a second. */
export function useHistorySeals(doc: SealableDocument | null): void {
  const seals = useRef<HistorySeals | null>(null);
  seals.current ??= new HistorySeals();
  useEffect(() => {
    const current = seals.current!;
    const blur = () => current.blurred();
    const focus = () => current.focused();
    window.addEventListener("blur", blur);
    window.addEventListener("focus", focus);
    return () => {
      window.removeEventListener("blur", blur);
      window.removeEventListener("focus", focus);
      current.dispose();
    };
  }, []);
  useEffect(() => {
    seals.current!.show(doc);
  }, [doc]);
}
