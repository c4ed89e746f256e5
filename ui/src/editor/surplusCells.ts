/**
 * The fix offered for a table row with more cells than its header: escape the
 * rightmost surplus pipes so the last kept cell takes the rest of the row as
 * text. Pipes inside code spans and escaped pipes are never touched.
 */
export function escapeSurplusCells(line: string, surplus: number): string | null {
  if (!Number.isInteger(surplus) || surplus < 1) return null;
  const pipes: number[] = [];
  let i = 0;
  while (i < line.length) {
    const c = line[i];
    if (c === "\\") {
      i += 2;
      continue;
    }
    if (c === "`") {
      let run = 1;
      while (line[i + run] === "`") run++;
      const close = closingRun(line, i + run, run);
      i = close < 0 ? i + run : close + run;
      continue;
    }
    if (c === "|") pipes.push(i);
    i++;
  }
  if (pipes.length > 0 && /^[ \t>]*$/.test(line.slice(0, pipes[0]))) pipes.shift();
  if (pipes.length > 0 && /^\s*$/.test(line.slice(pipes[pipes.length - 1] + 1))) pipes.pop();
  if (pipes.length < surplus) return null;
  const escaped = new Set(pipes.slice(pipes.length - surplus));
  let out = "";
  for (let at = 0; at < line.length; at++) out += escaped.has(at) ? "\\|" : line[at];
  return out;
}

// Index of the next run of exactly `length` backticks at or after `from`, or -1.
function closingRun(line: string, from: number, length: number): number {
  let i = from;
  while (i < line.length) {
    if (line[i] !== "`") {
      i++;
      continue;
    }
    let run = 1;
    while (line[i + run] === "`") run++;
    if (run === length) return i;
    i += run;
  }
  return -1;
}
