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

interface Characters {
  length: number;
  list: string[];
}

const seen = new WeakMap<Unsafe[], Characters>();

function charactersOf(unsafe: Unsafe[]): Characters {
  const known = seen.get(unsafe);
  // The writer's list is its own for one call and only grows while it is set up.
  if (known && known.length === unsafe.length) return known;
  const made = { length: unsafe.length, list: [...new Set(unsafe.map((pattern) => pattern.character))] };
  seen.set(unsafe, made);
  return made;
}

/** `write()` (the writer's escaping of `subject`: the text with the characters written before and after it) with the patterns that can match. */
export function withMatchingPatterns<T>(writer: Writer, subject: string, write: () => T): T {
  const all = writer.unsafe;
  const present = new Set(charactersOf(all).list.filter((character) => subject.includes(character)));
  writer.unsafe = all.filter((pattern) => present.has(pattern.character));
  try {
    return write();
  } finally {
    writer.unsafe = all;
  }
}
