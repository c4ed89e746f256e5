/**
 * The segments of a paged document, shown one at a time: which one is on screen
 * (the views build a new editor for each), whether its bounds were read yet, the
 * moves to another under way (the section strip steps only between them), and the
 * waits for a segment's editor to be on screen. What a segment holds and where the
 * next begins follow from the bounds the session keeps.
 */
import { CHUNK_UNITS } from "./chunkReading";

/** Which way the section strip of a paged document steps. */
export type PageDirection = "previous" | "next";

/**
 * Where the segment that holds `at` (a UTF-16 offset of the whole text)
 * begins when a jump lands there: segments are cut at multiples of
 * `CHUNK_UNITS`, so every jump to the same place shows the same stretch.
 */
export function segmentStart(at: number): number {
  return Math.max(0, Math.floor(at / CHUNK_UNITS) * CHUNK_UNITS);
}

/** The loaded segment's first offset and the offset after it, in a whole text of `total` units. */
export interface SegmentBounds {
  offset: number;
  end: number;
  total: number;
}

export class Segments {
  /** The segment on screen: raised for every new one. */
  shown = 0;
  /** The segment whose bounds the last read set; another value means its text is still on its way. */
  private read = -1;
  /** How many moves to another segment are under way. */
  private moves = 0;
  private waiters: (() => void)[] = [];

  /** The read of segment `segment` set the bounds. */
  readBounds(segment: number): void {
    this.read = segment;
  }

  /** Whether the bounds of the segment shown are known and no move to another is under way. */
  get settled(): boolean {
    return this.moves === 0 && this.read === this.shown;
  }

  /** A move to another segment begins. */
  beginMove(): void {
    this.moves++;
  }

  /** A move ended; whether none is under way any more, so the strip's steps open again. */
  endMove(): boolean {
    return --this.moves === 0;
  }

  /**
   * Lets go of the segment on screen and begins the next: answers the wait for
   * the next one's editor to be on screen. An older wait ends here.
   */
  next(): Promise<void> {
    this.release();
    const shown = new Promise<void>((done) => this.waiters.push(done));
    this.shown++;
    return shown;
  }

  /** The segment's editor is on screen (or failed to load), or the document closed: every wait ends. */
  release(): void {
    const waiters = this.waiters;
    this.waiters = [];
    for (const done of waiters) done();
  }

  /**
   * Where the section before or after the loaded one begins: the one after
   * starts where this one ends, the one before 262,144 units earlier (never
   * below the start). Null at that end and while a section is on its way.
   */
  pageStart(direction: PageDirection, bounds: SegmentBounds): number | null {
    if (!this.settled) return null;
    if (direction === "previous") return bounds.offset > 0 ? Math.max(0, bounds.offset - CHUNK_UNITS) : null;
    return bounds.end < bounds.total ? bounds.end : null;
  }

  /**
   * Whether `at` (an offset of the whole text) lies in the segment loaded, or
   * about to be read when none is yet. The end of the loaded text belongs to
   * it only when nothing follows: a place there is the next segment's start.
   */
  holds(at: number, bounds: SegmentBounds): boolean {
    if (at < bounds.offset) return false;
    if (this.read !== this.shown) return at < bounds.offset + CHUNK_UNITS;
    return at < bounds.end || (at === bounds.end && bounds.end >= bounds.total);
  }
}
