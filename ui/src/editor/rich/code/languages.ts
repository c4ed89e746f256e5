/**
 * Which language a fence names, from the code-language catalogue the source
 * view colours with, so a fenced block reads alike in both views; each
 * language's parser is loaded on first use and shared by the whole window.
 */
import type { Language, LanguageDescription } from "@codemirror/language";

type Parser = Language["parser"];
import { codeLanguages, languageForName } from "../../colouring";

export { codeLanguages, languageForName };

/** Fence names the catalogue lists under another name. */
export const FENCE_ALIASES: Readonly<Record<string, string>> = {
  py: "python", rs: "rust", golang: "go", kt: "kotlin", md: "markdown", docker: "dockerfile", console: "shell",
  terminal: "shell", "shell-session": "shell", zsh: "shell", patch: "diff", hs: "haskell", clj: "clojure", erl: "erlang",
  jl: "julia", matlab: "octave", asm: "gas", nasm: "gas", proto: "protobuf", ps1: "powershell", vb: "vb.net",
  objc: "objective-c", tex: "latex", ini: "properties files", conf: "properties files",
};

/** Fences that are never looked up and never coloured. */
export const PLAIN_FENCES: ReadonlySet<string> = new Set(["", "text", "plain", "plaintext", "txt", "none", "output"]);

const described = new Map<string, LanguageDescription | null>();

function exact(name: string): LanguageDescription | null {
  return codeLanguages.find((d) => d.name.toLowerCase() === name || d.alias.includes(name)) ?? null;
}

/** Looseness of the catalogue's own: a name or alias contained in the fence's, a short one only as a whole word. */
function loose(name: string): LanguageDescription | null {
  for (const d of codeLanguages) {
    for (const alias of d.alias) {
      const found = name.indexOf(alias);
      if (found > -1 && (alias.length > 2 || (!/\w/.test(name[found - 1] ?? "") && !/\w/.test(name[found + alias.length] ?? "")))) return d;
    }
  }
  return null;
}

/**
 * The catalogue entry an info string names, or null: its first word in
 * lower case, an alias translated, then an exact name or alias, then the
 * same with hyphens read as blanks, then a loose match. Cached per name.
 */
export function describe(info: string): LanguageDescription | null {
  const word = (info.trim().split(/\s/)[0] ?? "").toLowerCase();
  if (PLAIN_FENCES.has(word)) return null;
  if (described.has(word)) return described.get(word)!;
  const name = FENCE_ALIASES[word] ?? word;
  const found = exact(name) ?? (name.includes("-") ? exact(name.replace(/-/g, " ")) : null) ?? loose(name);
  described.set(word, found);
  return found;
}

/** The parser of the language an info string names, if it is already loaded; never waits. */
export function parserOf(info: string): Parser | null {
  return describe(info)?.support?.language.parser ?? null;
}

/** Loads the parser when needed and calls `then` once it is there (not when the load fails). */
export function ensure(info: string, then: () => void): void {
  const description = describe(info);
  if (!description) return;
  if (description.support) {
    then();
    return;
  }
  description.load().then(then, () => undefined);
}

/**
 * What to write on the fence for a catalogue name: the name in lower case
 * when it has no blank, else its shortest alias without a blank, else the
 * lower-case name with blanks as hyphens.
 */
export function fenceToken(name: string): string {
  const lower = name.toLowerCase();
  if (!/\s/.test(lower)) return lower;
  const description = codeLanguages.find((d) => d.name === name);
  const aliases = (description?.alias ?? []).filter((alias) => !/\s/.test(alias)).sort((a, b) => a.length - b.length);
  return aliases[0] ?? lower.replace(/\s+/g, "-");
}
