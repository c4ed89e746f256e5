/**
 * A small engine for the page's tests: open documents with revisions, the
 * `open`, `chunk`, `locate`, `edit`, `save`, `close` and disk-snapshot requests, with
 * a way to hold a kind's replies until the test lets them go and to refuse
 * the next request of a kind. Texts are plain strings; offsets are UTF-16
 * units, as the real engine's.
 */
import type { Change, DocumentInfo, TextChunk } from "../src/session/documentInfo";

export interface FakeDocument {
  id: string;
  path: string | null;
  text: string;
  revision: number;
  savedRevision: number;
  /** The file's text. */
  disk: string;
  paged: boolean;
}

type Request = { type: string } & Record<string, unknown>;

export class FakeEngine {
  readonly documents = new Map<string, FakeDocument>();
  readonly sent: Request[] = [];
  private held = new Map<string, (() => void)[]>();
  private holding = new Set<string>();
  private refusals = new Map<string, unknown[]>();
  private next = 1;
  /** Replies of kinds the fake does not model. */
  extra: Record<string, (req: Request) => unknown> = {};

  /** Adds a file the engine will open at `path`. */
  file(path: string, text: string, paged = false): FakeDocument {
    const doc: FakeDocument = { id: `d${this.next++}`, path, text, revision: 0, savedRevision: 0, disk: text, paged };
    this.documents.set(doc.id, doc);
    return doc;
  }

  byPath(path: string): FakeDocument {
    const doc = [...this.documents.values()].find((d) => d.path === path);
    if (!doc) throw new Error(`no document at ${path}`);
    return doc;
  }

  /** Holds the replies of a kind until `release`. */
  hold(type: string): void {
    this.holding.add(type);
  }

  /** Lets the held replies of a kind go, and stops holding it. */
  release(type: string): void {
    this.holding.delete(type);
    for (const go of this.held.get(type) ?? []) go();
    this.held.delete(type);
  }

  /** Lets only the newest held reply of a kind go: an answer that overtakes an older one. */
  releaseNewest(type: string): void {
    this.held.get(type)?.pop()?.();
  }

  /** Refuses the next request of a kind with `error`. */
  refuseNext(type: string, error: unknown): void {
    this.refusals.set(type, [...(this.refusals.get(type) ?? []), error]);
  }

  count(type: string): number {
    return this.sent.filter((r) => r.type === type).length;
  }

  info(doc: FakeDocument): DocumentInfo {
    return {
      id: doc.id, path: doc.path, name: doc.path?.split("/").pop() ?? "Untitled.md", kind: "markdown",
      revision: doc.revision, savedRevision: doc.savedRevision, chars: doc.text.length, bytes: doc.text.length,
      lines: doc.text.split("\n").length, paged: doc.paged, dirty: doc.revision !== doc.savedRevision,
      eol: "LF", encoding: "UTF-8", words: 0,
    };
  }

  /**
   * The changes sent for the journal alone (`edit` marked `pending`), as the real
   * engine keeps them: beside the text, never in it. They are not among `sent`, so
   * what a test counts, holds or refuses of `edit` is the document's own edits.
   */
  readonly journal: Request[] = [];

  /** The `request` of the bridge. */
  readonly request = async (req: Request): Promise<unknown> => {
    if (req.type === "edit" && req.pending === true) {
      this.journal.push(req);
      const doc = this.doc(req.id);
      if (req.revision !== doc.revision) throw { code: "Revision" };
      return this.info(doc);
    }
    this.sent.push(req);
    if (this.holding.has(req.type)) {
      await new Promise<void>((go) => this.held.set(req.type, [...(this.held.get(req.type) ?? []), go]));
    }
    const refusal = this.refusals.get(req.type)?.shift();
    if (refusal !== undefined) throw refusal;
    return this.answer(req);
  };

  private doc(id: unknown): FakeDocument {
    const doc = this.documents.get(String(id));
    if (!doc) throw { code: "Localized", message: { key: "backend.closed" } };
    return doc;
  }

  private chunk(text: string, from: number, length: number, startLine = 1): TextChunk {
    const start = Math.min(from, text.length);
    const stop = Math.min(start + length, text.length);
    return { text: text.slice(start, stop), from: start, to: stop, total: text.length, startLine: startLine + text.slice(0, start).split("\n").length - 1 };
  }

  private answer(req: Request): unknown {
    if (this.extra[req.type]) return this.extra[req.type]!(req);
    switch (req.type) {
      case "open": {
        const path = req.path as string | null;
        const doc = path ? this.byPath(path) : this.file("", "");
        return this.info(doc);
      }
      case "openUntitled": {
        const doc = this.file("", String(req.text ?? ""));
        doc.path = null;
        return this.info(doc);
      }
      case "chunk": {
        const doc = this.doc(req.id);
        return this.chunk(doc.text, req.from as number, req.length as number);
      }
      case "locate": {
        // Where a line (from 1, held to the last) begins, as the engine answers it.
        const text = this.doc(req.id).text;
        let from = 0;
        for (let line = 1; line < Math.max(1, req.line as number); line++) {
          const next = text.indexOf("\n", from);
          if (next < 0) break;
          from = next + 1;
        }
        return { from };
      }
      case "edit": {
        const doc = this.doc(req.id);
        if (req.revision !== doc.revision) throw { code: "Revision" };
        let text = doc.text;
        for (const change of [...(req.changes as Change[])].reverse()) text = text.slice(0, change.from) + change.insert + text.slice(change.to);
        doc.text = text;
        doc.revision++;
        return this.info(doc);
      }
      case "save": {
        const doc = this.doc(req.id);
        if (req.path) doc.path = req.path as string;
        doc.disk = doc.text;
        doc.savedRevision = doc.revision;
        return this.info(doc);
      }
      case "close":
        this.documents.delete(String(req.id));
        return null;
      case "prepareDisk": {
        const doc = this.doc(req.id);
        return { token: `t${doc.revision}`, info: { ...this.info(doc), chars: doc.disk.length }, backup: null };
      }
      case "diskChunk":
        return this.chunk(this.doc(req.id).disk, req.from as number, 262_144);
      case "adoptDisk": {
        const doc = this.doc(req.id);
        doc.text = doc.disk;
        doc.revision++;
        doc.savedRevision = doc.revision;
        return this.info(doc);
      }
      case "recent":
      case "recoveries":
        return [];
      case "windowSession":
        return null;
      default:
        throw { code: "Invalid", message: `unknown variant \`${req.type}\`` };
    }
  }
}
