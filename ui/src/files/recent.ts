/**
 * The order of the side rail's recent list. Opening a listed item must not
 * make it jump: the rail keeps what it shows where it shows it, drops what
 * the engine no longer lists and puts new entries in front. The order by
 * time comes back at the next start.
 */

/** The rail's list after the engine answered `answer` (newest first), given what the rail shows now. */
export function mergeRecent<T extends { path: string }>(shown: readonly T[], answer: readonly T[]): T[] {
  const listed = new Map(answer.map((entry) => [entry.path, entry]));
  const kept = shown.filter((entry) => listed.has(entry.path)).map((entry) => listed.get(entry.path)!);
  const showing = new Set(shown.map((entry) => entry.path));
  return [...answer.filter((entry) => !showing.has(entry.path)), ...kept];
}

/** The rail's list with one entry's path changed in place (a renamed file keeps its row). */
export function renameRecent<T extends { path: string }>(shown: readonly T[], from: string, to: string): T[] {
  return shown.map((entry) => (entry.path === from ? { ...entry, path: to } : entry));
}
