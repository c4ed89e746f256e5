/**
 * Opens, reads and writes back the pieces of a long document on other cores.
 * A pool of module workers, one per core up to three (more slow the page's own
 * loading of the text, as their start competes with it: on eight cores a
 * megabyte's first screen and whole came later with four workers than with
 * three, and with two later still), each opening with `pieceOpener`, reading
 * with `pieceReader` and writing with `pieceWriter`; the pieces
 * are all handed out at once, in turn to each worker, and the trees come back
 * as plain data in the pieces' order. A worker handed its next piece only
 * once the page had taken in its answer sat idle while the page was busy
 * (drawing the first screen, taking in another answer), which at a megabyte
 * was about half its time. The projection then takes its trees from what was
 * read ahead (`readAhead`) and reads anything else itself, so a piece read
 * here and one read on the page give the same document.
 *
 * Where no worker can start (no `Worker`, a page that may not run one, a
 * worker that fails to load) the pool gives up for the page and the reading
 * stays on the main thread, as in tests.
 */
import type { Root } from "mdast";
import type { Definitions } from "./pieces";

/** A piece opened on a worker (`pieceOpener`). */
export interface OpenedPiece {
  /** The piece's document, `Node.toJSON` as JSON text. */
  doc: string;
  /** Each top-level block's start and end in the piece's text, in turn. */
  spans: number[];
  /** Whether the piece's document writes as a tree that opens with a paragraph. */
  paragraphFirst: boolean;
  /**
   * For a document that defines labels: the labels the piece was read with,
   * those it defines itself (`Labels`) and, where its written part was read
   * back, those that part defines, which the page compares over all the pieces.
   */
  labels?: { defined: string[]; own: string[]; back?: string[] };
}

/** What a worker is sent: a piece to read, a tree to write, or a piece to open. */
export type PieceMessage =
  | { id: number; text: string }
  | { id: number; json: string; last: boolean }
  | { id: number; open: string; containers: string[]; last: boolean; definitions?: Definitions };

/** A worker's answer to a `PieceMessage` of the same id. */
export type PieceAnswer = { id: number; tree?: Root; text?: string | null; opened?: OpenedPiece | null; error?: string };

export class ReadingPool {
  private readonly workers: Worker[] = [];
  private broken = false;
  private next = 0;
  /** The task in hand and those queued after it; null when none is. */
  private queue: Promise<unknown> | null = null;
  private idle: ReturnType<typeof setTimeout> | undefined;

  /** `cores`: the computer's processors, the page's own among them. */
  constructor(private readonly start: () => Worker, private readonly size: number, private readonly cores = size) {}

  /**
   * Whether a core is left for the page while every worker reads: then the workers may
   * start on a text while the page still reads its head, without slowing that head down.
   */
  get spareCore(): boolean {
    return this.cores > this.size;
  }

  /** False once a worker failed: every later read is the caller's own. */
  get usable(): boolean {
    return !this.broken;
  }

  /**
   * Starts every worker ahead of the first read, so their script is fetched and
   * run while the page does other work. A worker that fails to load before a
   * read takes it over leaves the pool unusable, and reading stays on the page;
   * the workers a read holds keep answering it (a read sets handlers of its own).
   */
  warm(): void {
    this.holdWorkers();
    try {
      while (!this.broken && this.workers.length < this.size) {
        const worker = this.start();
        this.workers.push(worker);
        worker.onerror = (event) => {
          event.preventDefault();
          this.broken = true;
          worker.terminate();
        };
      }
    } catch {
      this.close();
    }
  }

  /** The trees of `pieces`, in their order; rejects when a worker fails, and the pool is then closed. */
  read(pieces: readonly string[]): Promise<Root[]> {
    return this.queued(() => this.run(pieces.length, (i) => ({ text: pieces[i] }), (answer) => answer.tree!));
  }

  /**
   * The parts `writePiece` gives for `count` pieces of a document's tree, in
   * their order. `piece` makes the tree of piece `i` as JSON; every piece is
   * made and handed out at once, in turn to each worker, so the workers write
   * while the page makes the next; rejects as `read` does.
   */
  write(count: number, piece: (i: number) => { json: string; last: boolean }): Promise<(string | null)[]> {
    return this.queued(() => this.run(count, piece, (answer) => answer.text ?? null));
  }

  /**
   * What `take` makes of each of `pieces` opened (`pieceOpener`, with the
   * document's `definitions`: null where the page must look at the whole), in their order; every piece is handed
   * out at once and `take` runs as each answer comes, so the page takes in
   * one piece while the workers open the next. Rejects as `read` does, and
   * where `take` throws.
   */
  open<T>(pieces: readonly string[], containers: readonly string[], take: (opened: OpenedPiece | null) => T, definitions?: Definitions): Promise<T[]> {
    const list = [...containers];
    return this.queued(() =>
      this.run(pieces.length, (i) => ({ open: pieces[i], containers: list, last: i === pieces.length - 1, definitions }), (answer) => take(answer.opened ?? null)));
  }

  private queued<T>(work: () => Promise<T>): Promise<T> {
    // One task at a time: the workers' answers are taken by the task that handed the pieces out.
    // A task that finds none in hand hands its pieces out now, on the caller's turn, so the workers
    // start on them while the caller goes on (a chapter's head read on the page).
    this.holdWorkers();
    const done = this.queue ? this.queue.then(work) : work();
    const queue = done.catch(() => undefined);
    this.queue = queue;
    void queue.then(() => {
      if (this.queue !== queue) return;
      this.queue = null;
      this.releaseLater();
    });
    return done;
  }

  /**
   * Ends the workers once no task has come for `IDLE_MS`: each holds the
   * heap its pieces were read and opened in (tens of megabytes), which an open
   * chapter does not need; the next task starts them again.
   */
  private releaseLater(): void {
    this.holdWorkers();
    this.idle = setTimeout(() => {
      this.idle = undefined;
      for (const worker of this.workers) worker.terminate();
      this.workers.length = 0;
    }, IDLE_MS);
  }

  private holdWorkers(): void {
    if (this.idle !== undefined) clearTimeout(this.idle);
    this.idle = undefined;
  }

  /** Runs `count` messages, all handed out at once, in turn to each worker. */
  private run<T>(count: number, message: (i: number) => object, take: (answer: PieceAnswer) => T): Promise<T[]> {
    if (this.broken) return Promise.reject(new Error("the reading workers could not start"));
    return new Promise((resolve, reject) => {
      const results: T[] = new Array(count);
      let handed = 0;
      let done = 0;
      let failed = false;
      const fail = (why: string) => {
        if (failed) return;
        failed = true;
        this.close();
        reject(new Error(why));
      };
      const ids = new Map<number, number>();
      const hand = (worker: Worker) => {
        if (handed >= count || failed) return;
        let data: object;
        try {
          data = message(handed);
        } catch (error) {
          // The caller's own failure: the workers are sound, and their answers to this task are dropped.
          failed = true;
          reject(error);
          return;
        }
        const id = this.next++;
        ids.set(id, handed++);
        try {
          worker.postMessage({ id, ...data });
        } catch (error) {
          fail(String(error));
        }
      };
      const workers = Math.min(this.size, count);
      try {
        while (this.workers.length < workers) this.workers.push(this.start());
      } catch (error) {
        fail(String(error));
        return;
      }
      if (count === 0) {
        resolve(results);
        return;
      }
      for (const worker of this.workers.slice(0, workers)) {
        worker.onmessage = (event: MessageEvent<PieceAnswer>) => {
          const index = ids.get(event.data.id);
          if (index === undefined || failed) return;
          ids.delete(event.data.id);
          if (event.data.error !== undefined) return fail(event.data.error);
          try {
            results[index] = take(event.data);
          } catch (error) {
            // As a failure of `message`: the caller's own.
            failed = true;
            reject(error);
            return;
          }
          if (++done === count) resolve(results);
        };
        worker.onerror = (event) => {
          event.preventDefault();
          fail(event.message || "a reading worker failed");
        };
        worker.onmessageerror = () => fail("a reading worker's answer could not be read");
      }
      for (let i = 0; handed < count && !failed; i++) hand(this.workers[i % workers]!);
    });
  }

  /** Ends the workers; the pool reads nothing more. */
  close(): void {
    this.holdWorkers();
    this.broken = true;
    for (const worker of this.workers) worker.terminate();
    this.workers.length = 0;
  }
}

/** How long the workers are kept after their last task. */
export const IDLE_MS = 1500;

/** The most workers the page's pool starts (see the module's note). */
const POOL_MOST = 3;

let pagePool: ReadingPool | null | undefined;

/** The page's pool, made on first use; null where workers cannot run. */
export function readingPool(): ReadingPool | null {
  if (pagePool === undefined) {
    const cores = typeof navigator !== "undefined" ? navigator.hardwareConcurrency || 1 : 1;
    pagePool = typeof Worker === "function" && typeof navigator !== "undefined"
      ? new ReadingPool(() => new Worker(new URL("./readingWorker.ts", import.meta.url), { type: "module" }), Math.max(1, Math.min(POOL_MOST, cores)), cores)
      : null;
  }
  return pagePool?.usable ? pagePool : null;
}

/**
 * A reader that gives each of `pieces` the tree `trees` holds for it, once,
 * and reads every other text with `read`. Trees are taken, not copied: the
 * reading moves their positions in place.
 */
export function readAhead(pieces: readonly string[], trees: readonly Root[], read: (text: string) => Root): (text: string) => Root {
  const ahead = new Map<string, Root[]>();
  pieces.forEach((piece, i) => {
    const list = ahead.get(piece);
    if (list) list.push(trees[i]!);
    else ahead.set(piece, [trees[i]!]);
  });
  return (text) => ahead.get(text)?.shift() ?? read(text);
}
