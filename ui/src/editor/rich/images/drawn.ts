/**
 * What the writing view remembers of the pictures it drew: the `data:` URL of
 * every local picture on screen (so a copy carries it at once, without
 * reading files while the copy waits), within a bound, and the natural size
 * of every picture drawn (so its room is kept from the first paint and the
 * text below does not lurch while it loads).
 */

/** The sum of the kept URLs' lengths stays under this (one character is one byte of URL). */
export const DRAWN_LIMIT = 64 * 1024 * 1024;
/** At most this many sizes are kept. */
export const SIZE_LIMIT = 4096;

/** A hold on one kept picture; releasing it counts down only the entry it was given for. */
export interface Hold {
  readonly key: string;
}

interface Entry extends Hold {
  url: string;
  holders: number;
}

/** The key of a local picture of a document. */
export function pictureKey(documentId: string, src: string): string {
  return `${documentId}\n${src}`;
}

/** Kept `data:` URLs by key, each with a count of the views that show it, oldest first. */
export class DrawnPictures {
  private readonly entries = new Map<string, Entry>();
  private total = 0;

  constructor(private readonly limit = DRAWN_LIMIT) {}

  /** Notes a view showing the picture; the entries kept longest go while the total is over the bound (the newest may go too). */
  hold(key: string, url: string): Hold {
    let entry = this.entries.get(key);
    if (entry) {
      this.total += url.length - entry.url.length;
      entry.url = url;
      entry.holders++;
    } else {
      entry = { key, url, holders: 1 };
      this.entries.set(key, entry);
      this.total += url.length;
    }
    for (const [oldKey, old] of this.entries) {
      if (this.total <= this.limit) break;
      this.drop(oldKey, old);
    }
    return entry;
  }

  /** A view no longer shows the picture; the last holder removes the entry. */
  release(hold: Hold): void {
    const entry = hold as Entry;
    if (this.entries.get(entry.key) !== entry) return;
    if (--entry.holders <= 0) this.drop(entry.key, entry);
  }

  /** The URL a picture is on screen from, if any. */
  url(key: string): string | undefined {
    return this.entries.get(key)?.url;
  }

  /** Removes every entry whose key starts with the prefix. */
  forget(prefix: string): void {
    for (const [key, entry] of [...this.entries]) if (key.startsWith(prefix)) this.drop(key, entry);
  }

  get size(): number {
    return this.total;
  }

  private drop(key: string, entry: Entry): void {
    this.entries.delete(key);
    this.total -= entry.url.length;
  }
}

/** The pictures of every writing view of the window. */
export const drawnPictures = new DrawnPictures();

// Natural sizes, least recently kept first.
const sizes = new Map<string, { width: number; height: number }>();

/** The natural size a picture was drawn at, if known. */
export function drawnSize(key: string): { width: number; height: number } | undefined {
  return sizes.get(key);
}

export function keepSize(key: string, width: number, height: number): void {
  if (!(width > 0 && height > 0)) return;
  sizes.delete(key);
  sizes.set(key, { width, height });
  while (sizes.size > SIZE_LIMIT) sizes.delete(sizes.keys().next().value!);
}

/** The `data:` URL a document's local picture is on screen from, if any. */
export function drawnPicture(documentId: string, src: string): string | undefined {
  return drawnPictures.url(pictureKey(documentId, src));
}

/** A closed document's pictures and sizes are let go. */
export function forgetPictures(documentId: string): void {
  const prefix = `${documentId}\n`;
  drawnPictures.forget(prefix);
  for (const key of [...sizes.keys()]) if (key.startsWith(prefix)) sizes.delete(key);
}
