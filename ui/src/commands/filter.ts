import type { Command } from "./command";

/**
 * The commands a palette query finds: label and keywords folded to lower case
 * in the interface language, English aliases in plain lower case. Labels that
 * begin with the query come first, every other hit after, each in list order;
 * a blank query returns the list unchanged.
 */
export function filterCommands(commands: readonly Command[], query: string, language: string): Command[] {
  const trimmed = query.trim();
  if (!trimmed) return [...commands];
  const folded = trimmed.toLocaleLowerCase(language);
  const plain = trimmed.toLowerCase();
  const starts: Command[] = [];
  const others: Command[] = [];
  for (const command of commands) {
    const text = [command.label, command.keywords].filter(Boolean).join(" ").toLocaleLowerCase(language);
    const at = text.indexOf(folded);
    if (at === 0) starts.push(command);
    else if (at > 0 || command.aliases?.some((alias) => alias.toLowerCase().includes(plain))) others.push(command);
  }
  return [...starts, ...others];
}
