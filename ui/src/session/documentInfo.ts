/**
 * The records the engine answers about open documents, as the page reads
 * them. Every count and offset is in UTF-16 code units of the text with LF
 * line ends.
 */

/** What the engine answers about an open document; fields the engine may leave out are optional. */
export interface DocumentInfo {
  id: string;
  path: string | null;
  name?: string;
  kind: "markdown" | "text";
  /** Raised by 1 with every accepted edit; an edit names the one it was made against. */
  revision?: number;
  savedRevision?: number;
  words?: number;
  readingMinutes?: number;
  chars?: number;
  lines?: number;
  bytes?: number;
  encoding?: string;
  eol?: "LF" | "CRLF";
  language?: string | null;
  /** The text is too large to hold in one editor: it is shown a segment at a time. */
  paged?: boolean;
  /** The engine holds changes that are not in the file. */
  dirty?: boolean;
  /**
   * Only for a document recovered after a crash that has no file of its own
   * yet: the file its unsaved text belongs to, which a save proposes.
   */
  recoveredFrom?: string;
  /** Only on a recovery whose journal ended in changes that could not be read back. */
  unreadChanges?: boolean;
  /** The program's data folder could not take what it keeps of this document (its journal, versions, the recent list). */
  recoveryOff?: boolean;
}

/** One piece of a document's text, as `chunk` and `diskChunk` answer. */
export interface TextChunk {
  text: string;
  from: number;
  to: number;
  total: number;
  /** The 1-based line number of the piece's first line. */
  startLine: number;
}

/** One change of a simultaneous edit, in whole-document offsets of the text before it. */
export interface Change {
  from: number;
  to: number;
  insert: string;
}
