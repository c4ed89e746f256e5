/**
 * Fuzzy ranking of file paths for quick open: the query as a subsequence of
 * the file name first, with bonuses for runs and word starts, then of the
 * whole path. The engine ranks a workspace's whole index the same way
 * (`rankFiles`); both are held to the cases of tests/fixtures/paths/ranking.json.
 */

/** Points added when the query matches inside the file name rather than elsewhere in the path. */
const NAME_BONUS = 1000;

// "/", "\\", "-", "_", ".", a space or an ideographic space: a word starts after one.
function isSeparator(code: number): boolean {
  return code === 47 || code === 92 || code === 45 || code === 95 || code === 46 || code === 32 || code === 0x3000;
}

// Scores `query` (already folded, as UTF-16 units) against `text` from `start`.
function scoreFrom(text: string, start: number, query: string): number | null {
  let score = 0;
  let run = 0;
  let previous = start - 1;
  let position = start;
  for (let i = 0; i < query.length; i++) {
    const found = text.indexOf(query[i]!, position);
    if (found < 0) return null;
    score += 1;
    run = found === previous + 1 ? run + 1 : 0;
    if (run > 0) score += 4 * run;
    if (found === start || isSeparator(text.charCodeAt(found - 1))) score += 6;
    previous = found;
    position = found + 1;
  }
  return score - 0.05 * (previous - start) - 0.01 * (text.length - start);
}

function nameStartOf(folded: string): number {
  return Math.max(folded.lastIndexOf("/"), folded.lastIndexOf("\\")) + 1;
}

function scoreFolded(folded: string, query: string, nameStart = nameStartOf(folded), namesOnly = false): number | null {
  if (!query) return 0;
  const inName = scoreFrom(folded, nameStart, query);
  if (inName !== null) return inName + NAME_BONUS;
  return namesOnly ? null : scoreFrom(folded, 0, query);
}

/** The score of `query` against `text`, higher for a better match; null when it does not match. */
export function scorePath(text: string, query: string, language: string): number | null {
  return scoreFolded(text.toLocaleLowerCase(language), query.trim().toLocaleLowerCase(language));
}

// The letters a text holds, as bits in two words (the page's bit operations have 32):
// in the first one for each letter and six for the separators, in the second one for
// each digit, one for any other ASCII character and one for anything else. A path can
// hold the query as a subsequence only when its bits hold the query's.
function lowBit(code: number): number {
  if (code >= 97 && code <= 122) return 1 << (code - 97);
  switch (code) {
    case 47: return 1 << 26;
    case 92: return 1 << 27;
    case 45: return 1 << 28;
    case 95: return 1 << 29;
    case 46: return 1 << 30;
    case 32: return 1 << 31;
    default: return 0;
  }
}

function highBit(code: number): number {
  if (code >= 48 && code <= 57) return 1 << (code - 48);
  if (lowBit(code) !== 0) return 0;
  return code < 128 ? 1 << 10 : 1 << 11;
}

function lowBits(text: string): number {
  let bits = 0;
  for (let i = 0; i < text.length; i++) bits |= lowBit(text.charCodeAt(i));
  return bits;
}

function highBits(text: string): number {
  let bits = 0;
  for (let i = 0; i < text.length; i++) bits |= highBit(text.charCodeAt(i));
  return bits;
}

interface FoldedList {
  paths: readonly string[];
  language: string;
  folded: string[];
  nameStarts: Int32Array;
  low: Int32Array;
  high: Int32Array;
  collator: Intl.Collator;
}

// The folded copy of the last list ranked, kept while the list and language stay the same.
let cache: FoldedList | null = null;

function foldedList(paths: readonly string[], language: string): FoldedList {
  if (cache && cache.paths === paths && cache.language === language) return cache;
  const folded = paths.map((p) => p.toLocaleLowerCase(language));
  const nameStarts = new Int32Array(folded.length);
  const low = new Int32Array(folded.length);
  const high = new Int32Array(folded.length);
  folded.forEach((text, i) => {
    nameStarts[i] = nameStartOf(text);
    low[i] = lowBits(text);
    high[i] = highBits(text);
  });
  const collator = new Intl.Collator(language, { numeric: true, sensitivity: "base" });
  cache = { paths, language, folded, nameStarts, low, high, collator };
  return cache;
}

interface Hit {
  score: number;
  length: number;
  index: number;
}

// Whether hit a goes before hit b on score and length alone.
const ahead = (a: Hit, b: Hit) => a.score > b.score || (a.score === b.score && a.length < b.length);
const byScoreAndLength = (a: Hit, b: Hit) => b.score - a.score || a.length - b.length;

// The hits that can still reach the first `limit` places: once it holds many, only
// those at least as good as the one in the last place are kept, and a later hit behind
// that one is passed over.
class Collector {
  hits: Hit[] = [];
  bar: Hit | null = null;
  private room: number;

  constructor(private readonly limit: number) {
    this.room = 2 * limit + 1024;
  }

  add(score: number, length: number, index: number): void {
    const bar = this.bar;
    if (bar && (bar.score > score || (bar.score === score && bar.length < length))) return;
    this.hits.push({ score, length, index });
    if (this.hits.length >= this.room) this.narrow();
  }

  narrow(): void {
    if (this.hits.length <= this.limit) return;
    this.hits.sort(byScoreAndLength);
    const bar = this.hits[this.limit - 1]!;
    let end = this.limit;
    while (end < this.hits.length && !ahead(bar, this.hits[end]!)) end++;
    this.hits.length = end;
    this.bar = bar;
    // Many hits may tie with the last place: room to grow again before the next pass.
    this.room = Math.max(this.room, 2 * end);
  }
}

/**
 * The best `limit` paths for `query`, best first; ties go to the shorter path,
 * then to the interface language's collation, then to the list's order. A
 * blank query gives the first `limit` paths in their order.
 */
export function rankPaths(paths: readonly string[], query: string, limit: number, language: string): string[] {
  const q = query.trim().toLocaleLowerCase(language);
  if (!q) return paths.slice(0, limit);
  if (limit <= 0) return [];
  const list = foldedList(paths, language);
  const lowWanted = lowBits(q);
  const highWanted = highBits(q);
  // No hit outside the file name scores more than every unit in one run from the
  // path's start, each at a word start: 1 + 4 × its place in the run + 6.
  const bestOutsideName = 7 * q.length + 2 * q.length * (q.length + 1);
  const hits = new Collector(limit);
  for (let i = 0; i < paths.length; i++) {
    if ((list.low[i]! & lowWanted) !== lowWanted || (list.high[i]! & highWanted) !== highWanted) continue;
    const namesOnly = hits.bar !== null && hits.bar.score > bestOutsideName;
    const score = scoreFolded(list.folded[i]!, q, list.nameStarts[i]!, namesOnly);
    if (score !== null) hits.add(score, paths[i]!.length, i);
  }
  hits.narrow();
  const collator = list.collator;
  return hits.hits
    .sort((a, b) => byScoreAndLength(a, b) || collator.compare(paths[a.index]!, paths[b.index]!) || a.index - b.index)
    .slice(0, limit)
    .map((h) => paths[h.index]!);
}
