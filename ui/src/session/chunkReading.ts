/**
 * The engine's text read in chunks: a whole text (or one segment of a paged
 * document) from its first chunk and the rest asked for at once, and the
 * place of a heading found chunk by chunk without holding the whole text.
 */
import type { TextChunk } from "./documentInfo";
import { AnchorNames, HeadingScanner, withoutDestinations } from "./headings";

/** Text travels in pieces of at most this many UTF-16 units; a paged document shows one segment of this size. */
export const CHUNK_UNITS = 262_144;

/** A text as read: its offsets in the whole, the line it starts on, and whether `stop` cut the reading short. */
export interface ReadText {
  text: string;
  from: number;
  to: number;
  startLine: number;
  stopped: boolean;
}

/**
 * Reads the text from `from` to its end (with `paged`, one segment of
 * `CHUNK_UNITS`) through `read`; `stop`, asked before each question, cuts it
 * short.
 */
export async function readChunks(
  read: (from: number) => Promise<TextChunk>,
  from: number,
  paged: boolean,
  stop: () => boolean = () => false,
): Promise<ReadText> {
  const limit = paged ? from + CHUNK_UNITS : Infinity;
  const stopped = { text: "", from, to: from, startLine: 1, stopped: true };
  const goesOn = (reply: TextChunk) => reply.to !== reply.from && reply.to < reply.total && reply.to < limit;
  if (stop()) return stopped;
  const first = await read(from);
  const parts = [first.text];
  let next = first.to;
  let more = goesOn(first);
  let ahead: TextChunk[] = [];
  if (more) {
    if (stop()) return stopped;
    // The first answer tells the length; the rest is asked for at once. Every answer waits for
    // the page's turn, and a page busy with its code would hold each next question back.
    const starts: number[] = [];
    for (let at = next; at < Math.min(first.total, limit); at += CHUNK_UNITS) starts.push(at);
    ahead = await Promise.all(starts.map(read));
  }
  while (more) {
    // Pieces asked for together meet end to end unless the text changed between them: the
    // rest is then read piece by piece from where they stopped meeting.
    let reply = ahead.shift();
    if (reply?.from !== next) {
      ahead = [];
      if (stop()) return stopped;
      reply = await read(next);
    }
    parts.push(reply.text);
    more = goesOn(reply);
    next = reply.to;
  }
  return { text: parts.join(""), from: first.from, to: next, startLine: first.startLine, stopped: false };
}

/** Where the line of the heading with `anchor` begins in the whole text `read` reads from its start, or null; `closed` ends the search. */
export async function headingOffset(read: (from: number) => Promise<TextChunk>, anchor: string, closed: () => boolean): Promise<number | null> {
  const scanner = new HeadingScanner();
  const names = new AnchorNames();
  const named = (heading: { text: string } | null) => heading !== null && names.name(withoutDestinations(heading.text)) === anchor;
  let carried = "";
  let carriedFrom = 0;
  let next = 0;
  for (;;) {
    if (closed()) return null;
    const reply = await read(next);
    const text = carried + reply.text;
    let start = 0;
    for (let end = text.indexOf("\n"); end >= 0; end = text.indexOf("\n", start)) {
      const heading = scanner.push(text.slice(start, end), carriedFrom + start);
      if (named(heading)) return heading!.from;
      start = end + 1;
    }
    carried = text.slice(start);
    carriedFrom += start;
    if (reply.to === reply.from || reply.to >= reply.total) {
      const last = carried === "" ? null : scanner.push(carried, carriedFrom);
      return named(last) ? last!.from : null;
    }
    next = reply.to;
  }
}
