/**
 * The tidy-up of an answer pasted from an assistant's page: eight rules, each
 * a function of the Markdown alone, applied in order and each an undo step of
 * its own. A rule answers its input itself (not a copy) when it changes
 * nothing, so a caller can tell which rules did something. No rule touches a
 * fenced listing's fence or code lines unless it says so.
 */

export type CleanRuleId = "signOff" | "separators" | "bullets" | "emoji" | "labels" | "headings" | "codeQuotes" | "blankLines";

export interface CleanOptions {
  /** The level of the heading above the paste, 0 when there is none. */
  above: number;
}

export interface CleanRule {
  id: CleanRuleId;
  apply(markdown: string, options: CleanOptions): string;
}

/** The longest closing line the "signOff" rule takes away, in UTF-16 code units. */
export const SIGN_OFF_LENGTH = 240;

type LineKind = "text" | "fence" | "code";

const FENCE = /^[ \t>]*(`{3,}|~{3,})(.*)$/;

/** Each line's kind: text, a fence line, or code inside a listing (a listing left open runs to the end). */
export function lineKinds(lines: readonly string[]): LineKind[] {
  const kinds: LineKind[] = [];
  let open: { char: string; length: number } | null = null;
  for (const line of lines) {
    const m = FENCE.exec(line);
    if (open === null) {
      if (m && !(m[1]![0] === "`" && m[2]!.includes("`"))) {
        open = { char: m[1]![0]!, length: m[1]!.length };
        kinds.push("fence");
      } else kinds.push("text");
      continue;
    }
    if (m && m[1]![0] === open.char && m[1]!.length >= open.length && m[2]!.trim() === "") {
      open = null;
      kinds.push("fence");
    } else kinds.push("code");
  }
  return kinds;
}

const blank = (line: string | undefined) => line !== undefined && line.trim() === "";
const ATX = /^#{1,6}(?:[ \t]|$)/;
/** A list item's marker, with its indentation and an optional task box. */
export const ITEM = /^([ \t]*)(?:[-*+]|\d{1,9}[.)])[ \t]+(?:\[[ xX]\][ \t]+)?/;

function rebuilt(markdown: string, lines: readonly string[]): string {
  const joined = lines.join("\n");
  return joined === markdown ? markdown : joined;
}

const SIGN_OFF = /^[*_]{0,2}(?:(?:i )?hope (?:this|that|it) helps|let me know if|feel free to|would you like me to)\b/i;

function signOff(markdown: string): string {
  const lines = markdown.split("\n");
  const kinds = lineKinds(lines);
  let last = lines.length - 1;
  while (last >= 0 && blank(lines[last])) last--;
  if (last < 0 || kinds[last] !== "text") return markdown;
  const line = lines[last]!;
  if (last > 0 && !blank(lines[last - 1])) return markdown;
  if (line.length > SIGN_OFF_LENGTH || !SIGN_OFF.test(line.trim())) return markdown;
  return lines.slice(0, last).join("\n").replace(/\s+$/, "");
}

const BREAK = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;

function separators(markdown: string): string {
  const lines = markdown.split("\n");
  const kinds = lineKinds(lines);
  const kept: string[] = [];
  let changed = false;
  let skip = -1;
  for (let i = 0; i < lines.length; i++) {
    if (i === skip) continue;
    const line = lines[i]!;
    if (kinds[i] !== "text" || !BREAK.test(line)) {
      kept.push(line);
      continue;
    }
    const atStart = kept.every((k) => k.trim() === "");
    let next = i + 1;
    while (next < lines.length && blank(lines[next])) next++;
    const atEnd = next >= lines.length;
    const opens = atStart && blank(lines[i + 1]);
    const afterBlank = kept.length > 0 && blank(kept[kept.length - 1]);
    const remove = !(atStart && atEnd) && (afterBlank || atStart) && (opens || atEnd || (kinds[next] === "text" && ATX.test(lines[next]!)));
    if (!remove) {
      kept.push(line);
      continue;
    }
    changed = true;
    if (atEnd) while (kept.length > 0 && blank(kept[kept.length - 1])) kept.pop();
    else if (blank(lines[i + 1])) skip = i + 1;
  }
  return changed ? kept.join("\n") : markdown;
}

const TYPED_BULLET = /^([ \t]*)([•◦▪–])[ \t]+/;

function bullets(markdown: string): string {
  const lines = markdown.split("\n");
  const kinds = lineKinds(lines);
  const dash = (i: number) => kinds[i] === "text" && /^[ \t]*–[ \t]+/.test(lines[i] ?? "");
  const out = lines.map((line, i) => {
    if (kinds[i] !== "text") return line;
    const m = TYPED_BULLET.exec(line);
    if (!m) return line;
    if (m[2] === "–" && !dash(i - 1) && !dash(i + 1)) return line;
    return `${m[1]}- ${line.slice(m[0].length)}`;
  });
  return rebuilt(markdown, out);
}

const PICTOGRAPH = String.raw`\p{Extended_Pictographic}(?:\uFE0F|[\u{1F3FB}-\u{1F3FF}])?`;
/** One emoji: a flag, a keycap, or pictographs joined by zero-width joiners. */
const EMOJI = new RegExp(String.raw`^(?:\p{Regional_Indicator}\p{Regional_Indicator}|[#*0-9]\uFE0F?\u20E3|${PICTOGRAPH}(?:\u200D${PICTOGRAPH})*)`, "u");

function emoji(markdown: string): string {
  const lines = markdown.split("\n");
  const kinds = lineKinds(lines);
  const out = [...lines];
  let changed = false;
  let i = 0;
  while (i < lines.length) {
    if (kinds[i] !== "text" || !ITEM.test(lines[i]!)) {
      i++;
      continue;
    }
    // One list: item lines, the lines continuing them and the blank lines between.
    const items: number[] = [];
    let end = i;
    for (let k = i; k < lines.length; k++) {
      const line = lines[k]!;
      if (kinds[k] !== "text") break;
      if (blank(line)) {
        let next = k + 1;
        while (next < lines.length && blank(lines[next])) next++;
        if (next >= lines.length || kinds[next] !== "text") break;
        const following = lines[next]!;
        if (!ITEM.test(following) && !/^[ \t]/.test(following)) break;
        end = k;
        continue;
      }
      if (ITEM.test(line)) items.push(k);
      else if (k > i && blank(lines[k - 1]) && !/^[ \t]/.test(line)) break;
      end = k;
    }
    const groups = new Map<number, number[]>();
    for (const k of items) {
      const indent = ITEM.exec(lines[k]!)![1]!.length;
      groups.set(indent, [...(groups.get(indent) ?? []), k]);
    }
    for (const group of groups.values()) {
      if (group.length < 2) continue;
      const stripped = group.map((k) => {
        const line = lines[k]!;
        const marker = ITEM.exec(line)![0];
        const rest = line.slice(marker.length);
        const m = EMOJI.exec(rest);
        if (!m) return null;
        const after = rest.slice(m[0].length).replace(/^[ \t]+/, "");
        return after === "" ? null : marker + after;
      });
      if (stripped.some((line) => line === null)) continue;
      group.forEach((k, n) => (out[k] = stripped[n]!));
      changed = true;
    }
    i = end + 1;
  }
  return changed ? out.join("\n") : markdown;
}

const LABEL = /^((?:[ \t]*(?:[-*+]|\d{1,9}[.)])[ \t]+(?:\[[ xX]\][ \t]+)?)?)(\*\*|__)([^*_\n]{1,80}?)(?:([:：])\2|\2([:：]))/;

function labels(markdown: string): string {
  const lines = markdown.split("\n");
  const kinds = lineKinds(lines);
  const out = lines.map((line, i) => {
    if (kinds[i] !== "text") return line;
    const m = LABEL.exec(line);
    if (!m) return line;
    const listed = m[1] !== "";
    if (!listed && i > 0 && !blank(lines[i - 1]) && !(kinds[i - 1] === "text" && ATX.test(lines[i - 1]!))) return line;
    return m[1]! + m[3]! + (m[4] ?? m[5]!) + line.slice(m[0].length);
  });
  return rebuilt(markdown, out);
}

const HEADING = /^(#{1,6})([ \t]|$)/;

function headings(markdown: string, { above }: CleanOptions): string {
  const lines = markdown.split("\n");
  const kinds = lineKinds(lines);
  const first = lines.findIndex((line, i) => kinds[i] === "text" && HEADING.test(line));
  if (first < 0) return markdown;
  const shift = Math.min(above + 1, 6) - HEADING.exec(lines[first]!)![1]!.length;
  if (shift === 0) return markdown;
  const out = lines.map((line, i) => {
    const m = kinds[i] === "text" ? HEADING.exec(line) : null;
    if (!m) return line;
    const level = Math.min(6, Math.max(1, m[1]!.length + shift));
    return "#".repeat(level) + line.slice(m[1]!.length);
  });
  return rebuilt(markdown, out);
}

const straight = (text: string) => text.replace(/[“”„]/g, '"').replace(/[‘’‚]/g, "'");
const CODE_SPAN = /(?<!`)(`+)(?!`)(.*?[^`])\1(?!`)/g;

function codeQuotes(markdown: string): string {
  const lines = markdown.split("\n");
  const kinds = lineKinds(lines);
  const out = lines.map((line, i) => {
    if (kinds[i] === "code") return straight(line);
    if (kinds[i] === "fence") return line;
    return line.includes("`") ? line.replace(CODE_SPAN, (_all, run: string, inner: string) => run + straight(inner) + run) : line;
  });
  return rebuilt(markdown, out);
}

function blankLines(markdown: string): string {
  const lines = markdown.split("\n");
  const kinds = lineKinds(lines);
  const out: string[] = [];
  let changed = false;
  for (let i = 0; i < lines.length; ) {
    if (kinds[i] === "text" && blank(lines[i])) {
      let end = i;
      while (end < lines.length && kinds[end] === "text" && blank(lines[end])) end++;
      if (end - i >= 3) {
        out.push("");
        changed = true;
      } else out.push(...lines.slice(i, end));
      i = end;
    } else out.push(lines[i++]!);
  }
  return changed ? out.join("\n") : markdown;
}

/** The rules, in the order they are applied. */
export const CLEAN_RULES: readonly CleanRule[] = [
  { id: "signOff", apply: signOff },
  { id: "separators", apply: separators },
  { id: "bullets", apply: bullets },
  { id: "emoji", apply: emoji },
  { id: "labels", apply: labels },
  { id: "headings", apply: headings },
  { id: "codeQuotes", apply: codeQuotes },
  { id: "blankLines", apply: blankLines },
];

/** The rule of an id. */
export function cleanRule(id: CleanRuleId): CleanRule {
  return CLEAN_RULES.find((rule) => rule.id === id)!;
}

/** Every rule applied in order. */
export function cleanPaste(markdown: string, options: CleanOptions): string {
  return CLEAN_RULES.reduce((text, rule) => rule.apply(text, options), markdown);
}

/**
 * Whether a paste is an assistant's answer: HTML copied from an assistant's
 * page (by the page address the clipboard carries, else by the marks its
 * answers carry), HTML that only wraps Markdown text, and plain text that
 * reads like an answer. And the ordinals a Turkish or German paste keeps as
 * text rather than as the start of a list.
 */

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


