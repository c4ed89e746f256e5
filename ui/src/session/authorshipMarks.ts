/**
 * The assistant's marks one session carries: the AI-written stretches of its
 * text, moved along with every edit and sent with it; the marks the engine keeps
 * beside the file, asked for once when the text is first read; the engine's word
 * that the file's marks were dropped, until the writer has seen it.
 */
import { carrySpans } from "../document/authorship";
import { request } from "../services/bridge";
import type { AuthorshipSpan } from "../services/history";
import type { Change } from "./documentInfo";

/** The marks the engine keeps beside a file, and whether it dropped them because the file changed outside the program. */
interface StoredMarks {
  ranges: AuthorshipSpan[];
  cleared?: boolean;
}

export class AuthorshipMarks {
  /** The AI-written stretches of the text after the pending changes, in UTF-16 offsets of the whole Markdown. */
  spans: AuthorshipSpan[] = [];
  /** The document has had spans since it was opened: from then on every edit sends them, even an empty list. */
  tracked = false;
  /** The file's marks were dropped because it changed outside the program, and the writer has not been told yet. */
  cleared = false;
  /** The spans changed with no edit carrying them: the next flush sends them alone. */
  alone = false;
  /** The stored marks were asked for once. */
  private asked = false;

  /** The spans the next edit sends, or null while the document has had none since it was opened. */
  get sent(): AuthorshipSpan[] | null {
    return this.tracked ? this.spans : null;
  }

  /** The document's spans stated outright (a restore from the history): sent with the next edit, even when empty. */
  state(spans: readonly AuthorshipSpan[]): void {
    this.spans = [...spans];
    this.tracked = true;
  }

  /**
   * Replaces the spans. The first list with a span makes every later edit carry
   * them; with `alone` (spans changed with no edit) the next flush sends them by
   * themselves. Answers whether they now wait for that flush.
   */
  replace(spans: readonly AuthorshipSpan[], alone: boolean): boolean {
    this.spans = [...spans];
    if (spans.length > 0) this.tracked = true;
    if (!alone || !this.tracked) return false;
    this.alone = true;
    return true;
  }

  /** Moves the spans over `changes` (whole-text offsets); with `fade`, the sentences an edit touches lose their marks. */
  carry(changes: () => Change[], fade: boolean): void {
    if (this.spans.length > 0) this.spans = carrySpans(this.spans, changes(), fade);
  }

  /** Text read back from disk is not the AI's. */
  forget(): void {
    this.spans = [];
    this.alone = false;
  }

  /**
   * The marks the engine keeps beside document `id`, asked for the first time
   * only and never for a text that keeps none (`kept` false); null otherwise,
   * and a failure counts as none.
   */
  ask(id: string, kept: boolean): Promise<StoredMarks | null> | null {
    const first = !this.asked && kept;
    this.asked = true;
    if (!first) return null;
    return request<StoredMarks>({ type: "authorship", id }).then(
      (reply) => (Array.isArray(reply?.ranges) ? reply : null),
      () => null,
    );
  }

  /**
   * Takes the stored marks of a text read up to `length`: only spans within it
   * are the text's. Answers whether the engine said it dropped the file's marks,
   * which it says once: the notice that tells the writer stays until put aside.
   */
  adopt(stored: StoredMarks, length: number): boolean {
    this.replace(stored.ranges.filter((span) => span.to <= length), false);
    if (stored.cleared !== true) return false;
    this.cleared = true;
    return true;
  }
}
