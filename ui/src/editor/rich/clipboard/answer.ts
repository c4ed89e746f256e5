/**
 * Whether a paste is an assistant's answer: HTML copied from an assistant's
 * page (by the page address the clipboard carries, else by the marks its
 * answers carry), HTML that only wraps Markdown text, and plain text that
 * reads like an answer. And the ordinals a Turkish or German paste keeps as
 * text rather than as the start of a list.
 */
import { cleanRule, lineKinds } from "./cleanRules";

export type Assistant = "chatgpt" | "claude" | "gemini";

// The assistants' web applications: two hosts with their sub-domains, one host with its sub-domains, one exact host.
const HOSTS: readonly { assistant: Assistant; host: string; subdomains: boolean }[] = [
  { assistant: "chatgpt", host: "chatgpt.com", subdomains: true },
  { assistant: "chatgpt", host: "chat.openai.com", subdomains: true },
  { assistant: "claude", host: "claude.ai", subdomains: true },
  { assistant: "gemini", host: "gemini.google.com", subdomains: false },
];

const META_SOURCE = /<meta\b[^>]*?\bname\s*=\s*["']?source["']?[^>]*?\bcontent\s*=\s*["']?([^"'\s>]+)/i;
const SOURCE_URL = /^SourceURL:[ \t]*(\S+)/im;

const MARKS: readonly { assistant: Assistant; pattern: RegExp }[] = [
  { assistant: "chatgpt", pattern: /\bdata-message-author-role\s*=\s*["']?assistant\b/i },
  { assistant: "chatgpt", pattern: /\bdata-start\s*=\s*["']?\d+["']?[^>]*?\bdata-end\s*=\s*["']?\d+/i },
  { assistant: "claude", pattern: /\bclass\s*=\s*["'][^"']*\b(?:font-claude-(?:message|response)|standard-markdown|progressive-markdown)\b/i },
  { assistant: "gemini", pattern: /<message-content\b/i },
  { assistant: "gemini", pattern: /\bclass\s*=\s*["'][^"']*\b(?:model-response-text|markdown-main-panel)\b/i },
];

function hostOf(address: string): string | null {
  try {
    return new URL(address).hostname.toLowerCase();
  } catch {
    return null;
  }
}

/** The assistant the copied HTML came from, or null. A link to one of their sites inside an ordinary page is not an origin. */
export function assistantOrigin(html: string): Assistant | null {
  if (html === "") return null;
  const meta = META_SOURCE.exec(html);
  const line = SOURCE_URL.exec(html);
  const address = meta && (!line || meta.index <= line.index) ? meta[1] : line?.[1];
  const host = address ? hostOf(address) : null;
  if (host) {
    for (const entry of HOSTS) {
      if (host === entry.host || (entry.subdomains && host.endsWith(`.${entry.host}`))) return entry.assistant;
    }
  }
  for (const mark of MARKS) if (mark.pattern.test(html)) return mark.assistant;
  return null;
}

const STRUCTURES: readonly RegExp[] = [
  /^#{1,6}[ \t]+\S/m,
  /(\*\*|__)(?=\S)[^\n]*?\S\1/,
  /^[ \t]*(?:[-*+]|\d{1,9}[.)])[ \t]+\S/m,
  /^[ \t]*(?:```|~~~)/m,
  /^[ \t]*[•◦▪][ \t]+\S/m,
  /(?:^|\n)[ \t]*\n {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*\n/,
];

/** How many kinds of Markdown structure the text shows. */
export function structureKinds(text: string): number {
  return STRUCTURES.filter((pattern) => pattern.test(text)).length;
}

const FORMATTED = /<(?:h[1-6]|strong|b|em|ul|ol|li|pre|code|table|blockquote|hr)\b/i;

/** Whether the HTML only wraps Markdown text: none of the formatting elements, and Markdown in the text. */
export function markdownInHtml(html: string, text: string): boolean {
  return !FORMATTED.test(html) && structureKinds(text) >= 1;
}

/** Whether pasted plain text reads like an assistant's answer; a single list or heading is not enough. */
export function looksLikeAnswer(text: string): boolean {
  if (!text.includes("\n")) return false;
  if (structureKinds(text) >= 2) return true;
  return (["labels", "signOff", "emoji"] as const).some((id) => cleanRule(id).apply(text, { above: 0 }) !== text);
}

/** The languages that write ordinals as a figure and a full stop. */
export const ORDINAL_DOT: ReadonlySet<string> = new Set(["tr", "de"]);

const ORDINAL = /^( {0,3})(\d{1,9})\. /;
const NUMBERED = /^[ \t]*(\d{1,9})[.)][ \t]/;

/**
 * In a Turkish or German text, an ordinal at a line's start ("19. yüzyıl")
 * that would open a list is escaped so it stays text, unless it is one of a
 * real numbered list (a numbered neighbour, or the number before or after it
 * among the text's items).
 */
export function keepOrdinals(text: string, lang: string | undefined): string {
  const primary = (lang ?? "").toLowerCase().split("-")[0]!;
  if (!ORDINAL_DOT.has(primary) || !/^ {0,3}\d/m.test(text)) return text;
  const lines = text.split("\n");
  const kinds = lineKinds(lines);
  const numbers = new Set<number>();
  lines.forEach((line, i) => {
    const m = kinds[i] === "text" ? NUMBERED.exec(line) : null;
    if (m) numbers.add(Number(m[1]));
  });
  const filled = (i: number, step: number) => {
    for (let k = i + step; k >= 0 && k < lines.length; k += step) if (lines[k]!.trim() !== "") return k;
    return -1;
  };
  let changed = false;
  const out = lines.map((line, i) => {
    if (kinds[i] !== "text") return line;
    const m = ORDINAL.exec(line);
    if (!m) return line;
    const n = Number(m[2]);
    const before = lines[i - 1];
    const opens = n === 1 || i === 0 || before === undefined || before.trim() === "" || /^ {0,3}#/.test(before);
    if (!opens) return line;
    for (const k of [filled(i, -1), filled(i, 1)]) if (k >= 0 && kinds[k] === "text" && NUMBERED.test(lines[k]!)) return line;
    if (numbers.has(n - 1) || numbers.has(n + 1)) return line;
    changed = true;
    return `${m[1]}${m[2]}\\. ${line.slice(m[0].length)}`;
  });
  return changed ? out.join("\n") : text;
}


