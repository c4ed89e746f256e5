/**
 * The writer's escaping of text, given only the unsafe patterns that can match
 * it. The writer tries each of its seventy patterns on every text, a scope
 * check and a scan each, which cost more than all the rest of writing a
 * document. A pattern matches only where its own character stands, so one
 * whose character is nowhere in the text or the characters around it can
 * escape nothing, nor change what another pattern escapes: leaving it out
 * gives the very same text, found in one quick look per character.
 */

/** One of the writer's unsafe patterns, as far as it is read here. */
interface Unsafe {
  character: string;
}

interface Writer {
  unsafe: Unsafe[];
}

interface Lists {
  length: number;
  /** Every pattern character but the space, which nearly every text holds: one scan finds which of them a text has. */
  marked: RegExp;
  /** The list for each set of characters present, made once per set. */
  made: Map<string, Unsafe[]>;
}

const seen = new WeakMap<Unsafe[], Lists>();

function listsOf(unsafe: Unsafe[]): Lists {
  const known = seen.get(unsafe);
  // The writer's list is its own for one call and only grows while it is set up.
  if (known && known.length === unsafe.length) return known;
  const others = [...new Set(unsafe.map((pattern) => pattern.character))].filter((c) => c !== " ").map((c) => c.replace(/[\\\]^-]/g, "\\$&"));
  const lists = { length: unsafe.length, marked: new RegExp(others.length > 0 ? `[${others.join("")}]` : "(?!)", "gu"), made: new Map() };
  seen.set(unsafe, lists);
  return lists;
}

/** `write()` (the writer's escaping of `subject`: the text with the characters written before and after it) with the patterns that can match. */
export function withMatchingPatterns<T>(writer: Writer, subject: string, write: () => T): T {
  const all = writer.unsafe;
  const lists = listsOf(all);
  const present = new Set<string>();
  if (subject.includes(" ")) present.add(" ");
  for (const match of subject.matchAll(lists.marked)) present.add(match[0]);
  const key = [...present].sort().join("\0");
  let matching = lists.made.get(key);
  if (!matching) {
    matching = all.filter((pattern) => present.has(pattern.character));
    lists.made.set(key, matching);
  }
  writer.unsafe = matching;
  try {
    return write();
  } finally {
    writer.unsafe = all;
  }
}
