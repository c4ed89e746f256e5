/**
 * The interface's side of one engine AI task: it starts the run, asks for the
 * answer 100 ms after each reply until the run ends, and lets go of the task
 * when its owner is done with it. Results reaching a handle that was let go
 * are dropped, and a task that starts after that is released at once.
 */
import { request as bridgeRequest } from "../bridge";
import { windowAiSettings } from "./settings";

export type AiState = "running" | "done" | "cancelled" | "failed";

/** What `startAi` sends: the document, its engine revision, the text and the filled prompt. */
export interface AiInput {
  id: string;
  revision: number;
  text: string;
  instruction: string;
  model?: { provider: string; model: string };
  action?: string;
}

/** The answer so far, as each poll leaves it. */
export interface AiProgress {
  state: AiState;
  text: string;
  error: unknown;
}

interface AiUpdate {
  state: AiState;
  delta: string;
  offset: number;
  error: unknown;
}

export const POLL_MS = 100;

type Request = <T>(req: { type: string; [key: string]: unknown }) => Promise<T>;

export class AiTask {
  id: string | null = null;
  disposed = false;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private offset = 0;
  text = "";

  constructor(
    private readonly changed: (progress: AiProgress) => void,
    private readonly failed: (error: unknown) => void,
    private readonly send: Request = bridgeRequest as Request,
    private readonly settings: { settled(): Promise<void> | null } = windowAiSettings(),
  ) {}

  /**
   * Starts the run; a failed `startAi` rejects. A run asked for while settings are
   * still being saved (the dialog closed a moment ago) waits for them, so it goes to
   * the service, address and key the writer has just set.
   */
  async start(input: AiInput): Promise<void> {
    const saving = this.settings.settled();
    if (saving) {
      await saving;
      if (this.disposed) return;
    }
    const id = await this.send<string>({ type: "startAi", input });
    if (this.disposed) {
      // The owner let go while the engine was starting it: nothing will read it.
      this.send({ type: "releaseAi", id }).catch(() => undefined);
      return;
    }
    this.id = id;
    this.poll();
  }

  private poll(): void {
    this.timer = undefined;
    const id = this.id!;
    this.send<AiUpdate>({ type: "aiUpdate", id, offset: this.offset }).then(
      (update) => {
        if (this.disposed) return;
        this.text += update.delta;
        this.offset = update.offset;
        this.changed({ state: update.state, text: this.text, error: update.error ?? null });
        if (update.state === "running") this.timer = setTimeout(() => this.poll(), POLL_MS);
      },
      (error) => {
        if (!this.disposed) this.failed(error);
      },
    );
  }

  /** Asks the run to stop; before the engine has named the task there is nothing to ask. */
  cancel(): Promise<void> {
    if (this.id === null || this.disposed) return Promise.resolve();
    return this.send({ type: "cancelAi", id: this.id }).then(() => undefined);
  }

  /** Lets go of the task: no more polls, and the engine forgets it (a failure of that is of no account). */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    if (this.id !== null) this.send({ type: "releaseAi", id: this.id }).catch(() => undefined);
  }
}
