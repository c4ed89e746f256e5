/**
 * Fuzzy ranking of file paths for quick open: the query as a subsequence of
 * the file name first, with bonuses for runs and word starts, then of the
 * whole path.
 */

const SEPARATORS = new Set(["/", "\\", "-", "_", ".", " ", "\u3000"]);
/** Points added when the query matches inside the file name rather than elsewhere in the path. */
const NAME_BONUS = 1000;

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
    if (found === start || SEPARATORS.has(text[found - 1]!)) score += 6;
    previous = found;
    position = found + 1;
  }
  return score - 0.05 * (previous - start) - 0.01 * (text.length - start);
}

function scoreFolded(folded: string, query: string): number | null {
  if (!query) return 0;
  const nameStart = Math.max(folded.lastIndexOf("/"), folded.lastIndexOf("\\")) + 1;
  const inName = scoreFrom(folded, nameStart, query);
  if (inName !== null) return inName + NAME_BONUS;
  return scoreFrom(folded, 0, query);
}

/** The score of `query` against `text`, higher for a better match; null when it does not match. */
export function scorePath(text: string, query: string, language: string): number | null {
  return scoreFolded(text.toLocaleLowerCase(language), query.trim().toLocaleLowerCase(language));
}

// The folded copy of the last list ranked, kept while the list and language stay the same.
let cache: { paths: readonly string[]; language: string; folded: string[] } | null = null;

function foldedPaths(paths: readonly string[], language: string): string[] {
  if (cache && cache.paths === paths && cache.language === language) return cache.folded;
  const folded = paths.map((p) => p.toLocaleLowerCase(language));
  cache = { paths, language, folded };
  return folded;
}

/**
 * The best `limit` paths for `query`, best first; ties go to the shorter path
 * and then to the interface language's collation. A blank query gives the
 * first `limit` paths in their order.
 */
export function rankPaths(paths: readonly string[], query: string, limit: number, language: string): string[] {
  const q = query.trim().toLocaleLowerCase(language);
  if (!q) return paths.slice(0, limit);
  const folded = foldedPaths(paths, language);
  const hits: { path: string; score: number }[] = [];
  for (let i = 0; i < paths.length; i++) {
    const score = scoreFolded(folded[i]!, q);
    if (score !== null) hits.push({ path: paths[i]!, score });
  }
  hits.sort((a, b) => b.score - a.score || a.path.length - b.path.length);
  if (hits.length <= limit) return collateTies(hits, language).map((h) => h.path);
  const last = hits[limit - 1]!;
  let end = limit;
  while (end < hits.length && hits[end]!.score === last.score && hits[end]!.path.length === last.path.length) end++;
  return collateTies(hits.slice(0, end), language).slice(0, limit).map((h) => h.path);
}

function collateTies(hits: { path: string; score: number }[], language: string) {
  const collator = new Intl.Collator(language, { numeric: true, sensitivity: "base" });
  return hits.sort((a, b) => b.score - a.score || a.path.length - b.path.length || collator.compare(a.path, b.path));
}
