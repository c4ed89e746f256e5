/**
 * Which stretches of Markdown are formulas, on one set of terms for the
 * writing view, the carried syntax and the export, and how KaTeX draws one.
 * KaTeX runs with trust off and tight limits: a formula in a file is outside
 * input and may name links, classes and data attributes that must not reach
 * the page.
 */
import { DOLLAR_MATH } from "../inline";

/** Formula delimiters in the order they are tried: opening, closing, display. */
export const DELIMITERS: readonly (readonly [string, string, boolean])[] = [
  ["$$", "$$", true],
  ["\\[", "\\]", true],
  ["\\(", "\\)", false],
  ["$", "$", false],
];

/** The options every KaTeX drawing runs with. */
export const KATEX_OPTIONS = {
  trust: false,
  maxSize: 10,
  maxExpand: 1000,
  strict: "ignore",
  throwOnError: true,
} as const;

/** The part of KaTeX the writing view and the export use. */
export interface Katex {
  renderToString(tex: string, options: Record<string, unknown>): string;
}

/** The TeX and whether it is display, or null when the delimiters no longer make a formula. */
export function formula(source: string): { tex: string; display: boolean } | null {
  const s = source.trim();
  for (const [open, close, display] of DELIMITERS) {
    if (s.length >= open.length + close.length && s.startsWith(open) && s.endsWith(close)) {
      return { tex: s.slice(open.length, s.length - close.length), display };
    }
  }
  return null;
}

/**
 * The closer of the formula block that a line opens, or null: a line starting
 * with `$$` or `\[` opens one unless it also ends with the closer after those
 * two characters (then it is a formula inside a paragraph).
 */
export function mathFence(line: string): "$$" | "\\]" | null {
  const closer = line.startsWith("$$") ? "$$" : line.startsWith("\\[") ? "\\]" : null;
  if (!closer) return null;
  const bare = line.replace(/\s+$/, "");
  return bare.length > 2 && bare.slice(2).endsWith(closer) ? null : closer;
}

/** The TeX of a formula block: its source trimmed, less a leading `$$` or `\[` and a trailing `$$` or `\]`. */
export function blockTex(source: string): string {
  let s = source.trim();
  if (s.startsWith("$$") || s.startsWith("\\[")) s = s.slice(2);
  if (s.endsWith("$$") || s.endsWith("\\]")) s = s.slice(0, -2);
  return s;
}

/** KaTeX's message as one line: its first sentence, without the position it appends. */
export function katexMessage(error: unknown): string {
  const raw = (error as { rawMessage?: string })?.rawMessage ?? (error instanceof Error ? error.message : String(error));
  let message = raw.replace(/^KaTeX parse error:\s*/, "").split("\n")[0]!;
  message = message.replace(/\s+at position \d+:.*$/, "").replace(/\s+at end of input:.*$/, "");
  const period = /\.\s/.exec(message);
  if (period) message = message.slice(0, period.index + 1);
  return `KaTeX: ${message.trim()}`;
}

/** A formula drawn as KaTeX's HTML; one KaTeX cannot read fails with a one-line "KaTeX: …" message. */
export function renderFormula(katex: Katex, tex: string, display: boolean): string {
  try {
    return katex.renderToString(tex, { ...KATEX_OPTIONS, displayMode: display });
  } catch (error) {
    throw new Error(katexMessage(error));
  }
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const IN_LINE = new RegExp(String.raw`(?<!\\)(?:\$\$[^\n]+?\$\$|${DOLLAR_MATH}|\\\((?=\S)(?:(?!\\\()[^\n])*?(?<=\S)\\\))`, "gu");

/** A stretch of Markdown that may be a formula. */
export interface FoundFormula {
  source: string;
  tex: string;
  display: boolean;
}

/**
 * Every stretch of the Markdown that may be a formula, line by line: fenced
 * code is skipped, a line opening a formula block collects lines up to its
 * closer, any other line yields its formulas in a line. It reads more than an
 * export will use; one drawing too many costs nothing.
 */
export function scanFormulas(markdown: string): FoundFormula[] {
  const lines = markdown.split(/\r?\n/);
  const found: FoundFormula[] = [];
  const add = (source: string) => {
    const f = formula(source);
    if (f) found.push({ source, ...f });
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    const fence = FENCE.exec(line);
    if (fence) {
      const mark = fence[1]!;
      let j = i + 1;
      while (j < lines.length && !lines[j]!.trimStart().startsWith(mark)) j++;
      i = j;
      continue;
    }
    const closer = mathFence(line);
    if (closer) {
      let j = i + 1;
      while (j < lines.length && !lines[j]!.replace(/\s+$/, "").endsWith(closer)) j++;
      j = Math.min(j, lines.length - 1);
      add(lines.slice(i, j + 1).join("\n"));
      i = j;
      continue;
    }
    if (!line.includes("$") && !line.includes("\\(")) continue;
    for (const m of line.matchAll(IN_LINE)) add(m[0]);
  }
  return found;
}
