/**
 * What the find panel knows and does, apart from how it is drawn: the query,
 * the matches of the last answer and which one is on show, stepping,
 * searching, replacing one or all. The engine works out every match and
 * every replacement text; the model only shows them through its target and
 * applies the planned changes as edits of the view.
 */
import type { Query } from "../../services/bridge";
import type { MessageValues } from "../../services/errors";
import type { Change, DocumentInfo } from "../../session/documentInfo";
import { cycle, seedPattern } from "./geometry";

export interface SearchMatch {
  from: number;
  to: number;
}

/** The engine's answer to a document search. */
export interface SearchPlan {
  revision: number;
  matches: SearchMatch[];
  changes: Change[];
  truncated: boolean;
}

/** The matches on show and the index of the current one. */
export interface Shown {
  matches: readonly SearchMatch[];
  current: number;
}

/** What the panel drives in one view. */
export interface SearchTarget {
  clear(): void;
  find(query: Query, replacement: string | null): Promise<SearchPlan>;
  /** Selects the current match, marks them all and scrolls the current one below the covered edge. */
  reveal(shown: Shown, covered: () => number): Promise<void>;
  /** Applies the changes; answers whether one undo takes them back. */
  replace(changes: readonly Change[]): Promise<boolean> | boolean;
  selection(): { from: number; to: number; text: string };
  focus(): void;
}

/** The document as the panel sees it (the front end's document session). */
export interface FindDocument {
  info: Pick<DocumentInfo, "id" | "revision" | "chars" | "paged" | "language">;
  readOnly: boolean;
  generation: number;
  offset: number;
  end: number;
  flush(): Promise<void>;
  subscribe(listener: () => void): () => void;
}

/** One part of the status line: a message key with its values, or an engine error. */
export type StatusPart = { key: string; values?: MessageValues } | { error: unknown };

export type FindOptions = Pick<Query, "regex" | "caseSensitive" | "wholeWord">;

export class FindModel {
  pattern = "";
  options: FindOptions = { regex: false, caseSensitive: false, wholeWord: false };
  replacement = "";
  replaceShown = false;
  status: StatusPart[] = [];
  busy = false;
  matches: SearchMatch[] = [];
  matchGeneration = -1;
  selected = 0;
  /** While a search without replace runs: the steps asked for meanwhile. */
  steps: number | null = null;

  private replacing = false;
  private readonly listeners = new Set<() => void>();
  private readonly stop: () => void;
  private disposed = false;

  constructor(
    readonly doc: FindDocument,
    readonly target: SearchTarget,
    /** The language tag every query is sent with. */
    private readonly lang: () => string,
    /** How far the top of the text is covered (the box and the bars), in client pixels. */
    readonly covered: () => number = () => 0,
  ) {
    this.stop = doc.subscribe(() => this.textChanged());
  }

  /** Listens for any change of what the panel shows; answers the unsubscribe. */
  listen(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private emit(): void {
    for (const listener of [...this.listeners]) listener();
  }

  /** Whether matches of the document's current text are on show. */
  get shown(): boolean {
    return this.matchGeneration === this.doc.generation && this.matches.length > 0;
  }

  /** The match on show, if any. */
  get current(): SearchMatch | null {
    return this.shown ? this.matches[this.selected] ?? null : null;
  }

  query(): Query {
    return { pattern: this.pattern, ...this.options, lang: this.lang() };
  }

  /** A new request of the shell: opens the replacement row when asked and seeds the pattern from the selection. */
  open(replace: boolean): void {
    if (replace) this.replaceShown = true;
    let seed: string | null = null;
    try {
      seed = seedPattern(this.target.selection(), this.current);
    } catch {
      seed = null;
    }
    if (seed !== null && seed !== this.pattern) {
      this.pattern = seed;
      this.forget();
    }
    this.emit();
  }

  setPattern(pattern: string): void {
    this.pattern = pattern;
    this.forget();
    this.emit();
  }

  /**
   * Turns an option on or off and, with a pattern in the field, searches with
   * it at once: the writer chose the option to see what it finds, and the
   * matches of the old query are gone.
   */
  toggle(option: keyof FindOptions): Promise<void> {
    this.options = { ...this.options, [option]: !this.options[option] };
    this.forget();
    this.emit();
    return this.pattern ? this.search(false) : Promise.resolve();
  }

  setReplacement(text: string): void {
    this.replacement = text;
    this.emit();
  }

  toggleReplace(): void {
    this.replaceShown = !this.replaceShown;
    this.emit();
  }

  /** Drops the matches and takes the marks down. */
  private forget(): void {
    this.matches = [];
    this.matchGeneration = -1;
    this.selected = 0;
    this.target.clear();
  }

  private textChanged(): void {
    if (this.replacing || this.disposed) return;
    if (this.status.length === 0 && this.matchGeneration === -1) return;
    this.status = [];
    this.matches = [];
    this.matchGeneration = -1;
    this.selected = 0;
    // The editor is still inside the change that told us; the marks come down after it.
    queueMicrotask(() => {
      if (!this.disposed && this.matchGeneration === -1) this.target.clear();
    });
    this.emit();
  }

  private stale(generation: number, plan: SearchPlan): boolean {
    return this.doc.generation !== generation || this.doc.info.revision !== plan.revision;
  }

  /** Searches and shows the first match at or after `start`; with `replace`, replaces every match. */
  async search(replace = false, start = this.doc.offset): Promise<void> {
    if (!this.pattern || this.disposed) return;
    this.busy = true;
    if (!replace) this.steps = 0;
    this.emit();
    try {
      await this.doc.flush();
      const generation = this.doc.generation;
      const plan = await this.target.find(this.query(), replace ? this.replacement : null);
      if (this.disposed) return;
      if (this.stale(generation, plan)) {
        this.status = [{ key: "ui.findStale" }];
        return;
      }
      const total = plan.matches.length;
      const first = Math.max(0, plan.matches.findIndex((m) => m.from >= start));
      const index = cycle(first, this.steps ?? 0, Math.max(total, 1));
      this.matches = plan.matches;
      this.matchGeneration = generation;
      this.selected = index;
      this.status =
        total > 0 && !plan.truncated
          ? []
          : [{ key: "ui.matchCount", values: { count: total } }, ...(plan.truncated ? [{ key: "ui.matchLimit" }] : [])];
      if (replace) {
        if (plan.truncated) {
          this.status = [{ key: "ui.replaceLimit" }];
          return;
        }
        const undoable = await this.replaceWith(plan.changes);
        this.status = [
          { key: "ui.replacedCount", values: { count: plan.changes.length } },
          ...(undoable ? [] : [{ key: "ui.replaceFinal" }]),
        ];
        this.forget();
        return;
      }
      if (total > 0) {
        this.steps = null;
        this.emit();
        await this.target.reveal({ matches: this.matches, current: index }, this.covered);
      }
    } catch (error) {
      if (!this.disposed) this.status = [{ error }];
    } finally {
      this.steps = null;
      this.busy = false;
      this.emit();
    }
  }

  /** Steps to the next (+1) or previous (-1) match, searching when none is on show. */
  async next(step: 1 | -1): Promise<void> {
    if (this.steps !== null) {
      this.steps += step;
      return;
    }
    if (this.busy || !this.pattern) return;
    if (!this.shown) return this.search(false);
    this.selected = cycle(this.selected, step, this.matches.length);
    this.emit();
    try {
      await this.target.reveal({ matches: this.matches, current: this.selected }, this.covered);
    } catch (error) {
      this.status = [{ error }];
      this.emit();
    }
  }

  /** Replaces the match on show (searching first when none is), then shows the next one after the inserted text. */
  async replaceOne(): Promise<void> {
    if (!this.pattern || this.busy || this.doc.readOnly) return;
    try {
      await this.doc.flush();
    } catch (error) {
      this.status = [{ error }];
      this.emit();
      return;
    }
    const current = this.current;
    if (!current) return this.search(false);
    if (this.doc.info.paged && (current.from < this.doc.offset || current.to > this.doc.end)) {
      await this.target.reveal({ matches: this.matches, current: this.selected }, this.covered);
      return;
    }
    this.busy = true;
    this.emit();
    let resume: number | null = null;
    try {
      const generation = this.doc.generation;
      const plan = await this.target.find(this.query(), this.replacement);
      if (this.disposed) return;
      const at = plan.matches.findIndex((m) => m.from === current.from && m.to === current.to);
      const change = at >= 0 ? plan.changes[at] : undefined;
      if (this.stale(generation, plan) || !change) {
        this.status = [{ key: "ui.findStale" }];
        return;
      }
      await this.replaceWith([change]);
      resume = change.from + change.insert.length;
    } catch (error) {
      if (!this.disposed) this.status = [{ error }];
    } finally {
      this.busy = false;
      this.emit();
    }
    if (resume !== null) await this.search(false, resume);
  }

  /** Replaces every match at once. */
  replaceAll(): Promise<void> {
    if (this.busy || this.doc.readOnly) return Promise.resolve();
    return this.search(true);
  }

  /** Applies the changes as the panel's own edit; answers whether one undo takes them back. */
  private async replaceWith(changes: readonly Change[]): Promise<boolean> {
    this.replacing = true;
    try {
      const undoable = await this.target.replace(changes);
      await this.doc.flush();
      return undoable;
    } finally {
      this.replacing = false;
    }
  }

  /** The panel goes: the marks come down and nothing more is shown. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.stop();
    this.listeners.clear();
    try {
      this.target.clear();
    } catch {
      // A view torn down before the panel has no marks left to take down.
    }
  }
}
