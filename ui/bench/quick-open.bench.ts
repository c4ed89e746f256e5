/**
 * The page's ranking of paths (`rankPaths`) over a generated workspace of 200,000
 * documents, for the first keys of a name as a writer types it and for a long path's
 * place, against the plain way in the same run: every path scored, all the hits sorted
 * with the collator as the last tie-break. Both fold the list once, before the keys.
 * Each case prints one line: "name: ours X, peer Y, ratio Z".
 */
import { bench, describe } from "vitest";
import { rankPaths } from "../src/commands/rankPaths";

const DOCUMENTS = 200_000;
const FRAME_MS = 16;
const WORDS = ["async", "await", "borrow", "closure", "const", "generic", "lifetime", "macro", "trait", "project", "group", "policy"];
const COMMANDS = ["tar", "git", "ls", "grep", "docker", "npm", "ssh", "rsync", "curl", "find", "sed", "awk"];
const LANGUAGES = ["pages", "pages.zh", "pages.ko", "pages.es"];

// The requests of a language project and command pages in four languages, copied as a
// writer's workspace holds them, and one path longer than all.
function workspace(): { paths: string[]; longest: string } {
  let seed = 11;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const paths: string[] = [];
  for (let copy = 0; paths.length < DOCUMENTS; copy++) {
    const base = `/home/writer/workspace/copy-${copy}`;
    for (let n = 1; n <= 3500 && paths.length < DOCUMENTS; n++) paths.push(`${base}/rfcs/text/${n}-${WORDS[next() % 12]}-${WORDS[next() % 12]}.md`);
    for (let page = 0; page < 10_000 && paths.length < DOCUMENTS; page++) {
      paths.push(`${base}/tldr/${LANGUAGES[page % 4]}/common/${COMMANDS[next() % 12]}-${Math.floor(page / 16)}.md`);
    }
  }
  const longest = "/home/writer/workspace/copy-9/rfcs/text/accepted/2024/governance/3935-project-group-policy-and-its-teams.md";
  paths[paths.length - 1] = longest;
  return { paths, longest };
}

const { paths, longest } = workspace();

// The plain way, over the same folded copy: each path scored by the same rules, all
// the hits sorted by score and length, the ties at the limit by the collator.
const folded = paths.map((p) => p.toLocaleLowerCase("en"));
const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });
const SEPARATORS = new Set(["/", "\\", "-", "_", ".", " ", "\u3000"]);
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
function plainRanking(query: string, limit: number): string[] {
  const q = query.trim().toLocaleLowerCase("en");
  const hits: { path: string; score: number }[] = [];
  for (let i = 0; i < paths.length; i++) {
    const text = folded[i]!;
    const nameStart = Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\")) + 1;
    const inName = scoreFrom(text, nameStart, q);
    const score = inName !== null ? inName + 1000 : scoreFrom(text, 0, q);
    if (score !== null) hits.push({ path: paths[i]!, score });
  }
  hits.sort((a, b) => b.score - a.score || a.path.length - b.path.length);
  const last = hits[Math.min(limit, hits.length) - 1];
  let end = Math.min(limit, hits.length);
  while (last && end < hits.length && hits[end]!.score === last.score && hits[end]!.path.length === last.path.length) end++;
  return hits
    .slice(0, end)
    .sort((a, b) => b.score - a.score || a.path.length - b.path.length || collator.compare(a.path, b.path))
    .slice(0, limit)
    .map((h) => h.path);
}

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function time(run: () => void, rounds: number): number {
  const samples: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    run();
    samples.push(performance.now() - start);
  }
  return median(samples);
}

const lines: string[] = [];
const start = performance.now();
rankPaths(paths, "warm", 50, "en");
lines.push(`rankPaths ${DOCUMENTS.toLocaleString("en")} paths, folding the list: ${(performance.now() - start).toFixed(1)} ms (once a list)`);
for (const query of ["3", "39", "393", "3935", "3935-p", "3935-project", "p", "gr"]) {
  const ours = time(() => rankPaths(paths, query, 50, "en"), 7);
  const peer = time(() => plainRanking(query, 50), 3);
  const verdict = ours <= FRAME_MS ? `within ${FRAME_MS} ms` : `OVER ${FRAME_MS} ms`;
  lines.push(`rankPaths-200k-key-${query}: ours ${ours.toFixed(2)} ms, peer ${peer.toFixed(2)} ms, ratio ${(ours / peer).toFixed(3)} (${verdict})`);
}
const place = (list: string[]) => list.indexOf(longest) + 1;
const oursPlace = place(rankPaths(paths, "3935-project", 50, "en"));
const peerPlace = place(plainRanking("3935-project", 50));
lines.push(`rankPaths-200k-long-path: ours place ${oursPlace}, peer place ${peerPlace}, ratio ${(oursPlace / peerPlace).toFixed(2)}`);
console.log(["", ...lines].join("\n"));

describe("quick open", () => {
  bench("rankPaths over 200,000 paths, one key", () => void rankPaths(paths, "39", 50, "en"));
  bench("peer: score and sort all 200,000 paths", () => void plainRanking("39", 50), { iterations: 3 });
});
