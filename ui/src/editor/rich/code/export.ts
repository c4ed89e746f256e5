/**
 * Colours for exports, which run from the Markdown rather than from the
 * writing view: the fenced blocks of a document with their languages, and
 * each block's code cut into runs of the token classes the writer saw.
 */
import { describe, parserOf } from "./languages";
import { tokensOf } from "./highlight";

/** A listing over this many characters is exported plain. */
export const EXPORT_CODE_LIMIT = 128 * 1024;

/** A fenced block: the first word of its info string and its code. */
export interface Fence {
  language: string;
  code: string;
}

/** One coloured listing: runs of (class, text) that together are its code; unstyled runs have an empty class. */
export interface HighlightedBlock {
  parts: [cls: string, text: string][];
}

const OPENING = /^ {0,3}(`{3,}|~{3,})(.*)$/;

/**
 * The fenced blocks of the Markdown that name a language: an opening line of
 * up to three blanks and three or more backticks or tildes (a backtick fence
 * whose rest holds a backtick is none), the body up to a closing line of at
 * least as many of the same character.
 */
export function scanFences(markdown: string): Fence[] {
  const lines = markdown.split(/\r?\n/);
  const fences: Fence[] = [];
  for (let i = 0; i < lines.length; i++) {
    const open = OPENING.exec(lines[i]!);
    if (!open) continue;
    const mark = open[1]!;
    const rest = open[2]!;
    if (mark[0] === "`" && rest.includes("`")) continue;
    const closing = new RegExp(`^ {0,3}${mark[0] === "`" ? "`" : "~"}{${mark.length},}\\s*$`);
    let j = i + 1;
    while (j < lines.length && !closing.test(lines[j]!)) j++;
    const language = rest.trim().split(/\s/)[0] ?? "";
    if (language) fences.push({ language, code: lines.slice(i + 1, j).join("\n") });
    i = j;
  }
  return fences;
}

/**
 * The colours of every listing the export can colour: blocks of at most
 * `EXPORT_CODE_LIMIT`, the parsers of every language loaded first, identical
 * code coloured once, blocks without a parser or coming out as one run left
 * out.
 */
export async function highlightForExport(markdown: string): Promise<HighlightedBlock[]> {
  const fences = scanFences(markdown).filter((f) => f.code.length <= EXPORT_CODE_LIMIT && describe(f.language));
  await Promise.all([...new Set(fences.map((f) => describe(f.language)!))].map((d) => (d.support ? null : d.load().catch(() => null))));
  const seen = new Set<string>();
  const out: HighlightedBlock[] = [];
  for (const fence of fences) {
    if (seen.has(fence.code)) continue;
    seen.add(fence.code);
    const parser = parserOf(fence.language);
    if (!parser) continue;
    const parts: HighlightedBlock["parts"] = [];
    let at = 0;
    for (const token of tokensOf(fence.code, parser)) {
      if (token.from > at) parts.push(["", fence.code.slice(at, token.from)]);
      parts.push([token.class, fence.code.slice(token.from, token.to)]);
      at = token.to;
    }
    if (at < fence.code.length) parts.push(["", fence.code.slice(at)]);
    if (parts.length > 1) out.push({ parts });
  }
  return out;
}
