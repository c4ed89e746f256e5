/**
 * Drives one conversion job from a dialog: start (releasing the job held
 * before), follow it every 150 ms until it leaves "running", cancel it, take an
 * import in as a new document, and let the job go when the dialog closes. A
 * dialog holds at most one job; answers that arrive for a job that is no longer
 * the current one, or after the dialog closed, are dropped without a word.
 */
import { useEffect, useMemo, useSyncExternalStore } from "react";
import type { DocumentInfo } from "../../session/documentInfo";
import { request, type Request } from "../bridge";
import { errorMessage, LocalizedError } from "../errors";
import type { ConversionInput, ConversionProgress } from "./exportOptions";

/** The pause between two looks at a running job. */
export const POLL_MS = 150;

export type Send = (req: Request) => Promise<unknown>;
export type Wait = (ms: number) => Promise<void>;

export interface ConversionState {
  progress: ConversionProgress | null;
  /** The text of the last failure, or empty. */
  error: string;
  busy: boolean;
}

const sleep: Wait = (ms) => new Promise((done) => setTimeout(done, ms));

/** One dialog's job, apart from React so its order of requests can be followed step by step. */
export class ConversionRun {
  private job: string | null = null;
  private open = true;
  private starts = 0;
  private state: ConversionState = { progress: null, error: "", busy: false };
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly send: Send = request,
    private readonly wait: Wait = sleep,
  ) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly snapshot = (): ConversionState => this.state;

  /** The id of the job held, if any. */
  get held(): string | null {
    return this.job;
  }

  private set(part: Partial<ConversionState>): void {
    if (!this.open) return;
    this.state = { ...this.state, ...part };
    this.listeners.forEach((listener) => listener());
  }

  readonly start = async (input: ConversionInput): Promise<void> => {
    const start = ++this.starts;
    this.set({ busy: true, error: "", progress: null });
    try {
      if (this.job !== null) {
        // Forgotten first: a release that fails must not keep the dialog on a job it no longer wants.
        const old = this.job;
        this.job = null;
        await this.send({ type: "releaseConversion", id: old });
      }
      const id = (await this.send({ type: "convert", input })) as string;
      if (!this.open) {
        this.send({ type: "releaseConversion", id }).catch(() => undefined);
        return;
      }
      this.job = id;
      await this.poll(id);
    } catch (failure) {
      if (start === this.starts) this.set({ error: errorMessage(failure) });
    } finally {
      if (start === this.starts) this.set({ busy: false });
    }
  };

  private async poll(id: string): Promise<void> {
    for (;;) {
      const progress = (await this.send({ type: "conversion", id })) as ConversionProgress;
      if (!this.open || this.job !== id) return;
      this.set({ progress });
      if (progress.state !== "running") return;
      await this.wait(POLL_MS);
      if (!this.open || this.job !== id) return;
    }
  }

  /** Makes the new document from the reviewed Markdown of the finished import. */
  readonly accept = async (markdown: string): Promise<DocumentInfo> => {
    const id = this.job;
    if (id === null) throw new LocalizedError("ui.importMissing");
    const info = (await this.send({ type: "acceptImport", id, markdown })) as DocumentInfo;
    // The engine used the job up.
    if (this.job === id) this.job = null;
    return info;
  };

  readonly cancel = async (): Promise<void> => {
    if (this.job === null) return;
    try {
      await this.send({ type: "cancelConversion", id: this.job });
    } catch (failure) {
      this.set({ error: errorMessage(failure) });
    }
  };

  /** The dialog is gone: nothing more is shown, and the job held is let go. */
  close(): void {
    this.open = false;
    const id = this.job;
    this.job = null;
    if (id !== null) this.send({ type: "releaseConversion", id }).catch(() => undefined);
  }

  /** The dialog is shown (again, as a strict-mode remount does). */
  reopen(): void {
    this.open = true;
  }
}

export interface Conversion extends ConversionState {
  start(input: ConversionInput): Promise<void>;
  accept(markdown: string): Promise<DocumentInfo>;
  cancel(): Promise<void>;
}

/** The dialog's conversion: its state and its four actions; the job is released when the dialog unmounts. */
export function useConversion(send: Send = request): Conversion {
  const run = useMemo(() => new ConversionRun(send), [send]);
  const state = useSyncExternalStore(run.subscribe, run.snapshot);
  useEffect(() => {
    run.reopen();
    return () => run.close();
  }, [run]);
  return { ...state, start: run.start, accept: run.accept, cancel: run.cancel };
}
