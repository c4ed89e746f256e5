/**
 * Writing one block of the writing view back to Markdown: in the writer's own
 * hand for a block new to the file, and in the hand of the file (its `Style`)
 * for a block written in place of one the file already had. A block the
 * writer cannot write becomes a recovery code block that keeps everything it
 * held.
 */
import { Fragment, type Node as ProseNode } from "@milkdown/kit/prose/model";
import type { Nodes, Root } from "mdast";
import type { Options } from "remark-stringify";
import type { MarkdownContext } from "./markdownContext";
import { BLANK_PARAGRAPH, cjkBesideMarks, isBlankParagraph } from "./schema";
import { alertKind } from "./noteSyntax";

/** How the file wrote a block; every field left out is written in the writer's own hand. */
export interface Style {
  bullet?: "-" | "*" | "+";
  rule?: "*" | "-" | "_";
  ruleRepetition?: number;
  ruleSpaces?: boolean;
  bulletOrdered?: "." | ")";
  incrementListMarker?: boolean;
  fence?: "~";
  fences?: boolean;
  setext?: boolean;
  closeAtx?: boolean;
  underline?: string;
  listItemIndent?: "tab";
  tabs?: boolean;
  taskMark?: "X";
  bareLinks?: string[];
  entities?: Record<string, string[]>;
  emptyCode?: number;
}

/** A key telling two styles apart, for the cache of written blocks. */
export function styleKey(style: Style | undefined): string {
  return style ? JSON.stringify(style) : "";
}

const WRITER_KEYS = ["bullet", "rule", "ruleRepetition", "ruleSpaces", "bulletOrdered", "incrementListMarker", "fence", "fences", "setext", "closeAtx"] as const;

const TRAILING_BLANKS = /[ \t]+$/;

/**
 * A paragraph or heading without the blanks that end its text, which Markdown
 * does not keep: written and then cut off, they left `1.` or `-` alone on the
 * line, which reads back as a list (the writer escapes such text only when it
 * sees it end the line).
 */
function withoutTrailingBlanks(node: ProseNode): ProseNode {
  if (node.type.name !== "paragraph" && node.type.name !== "heading") return node;
  const last = node.lastChild;
  if (!last?.isText || !TRAILING_BLANKS.test(last.text!)) return node;
  const kept = last.text!.replace(TRAILING_BLANKS, "");
  const children: ProseNode[] = [];
  node.forEach((child, _offset, index) => {
    if (index < node.childCount - 1) children.push(child);
  });
  if (kept !== "") children.push(node.type.schema.text(kept, last.marks));
  return node.copy(Fragment.from(children));
}

/** Marks written as runs of a delimiter, which opens only before a letter or a mark and closes only after one. */
const DELIMITED = new Set(["strong", "emphasis", "strike_through"]);
const BLANK = /^\s+$/u;
const PIECES = /\s+|\S+/gu;

const isBreak = (node: ProseNode) => node.type.name === "hardbreak";

/**
 * A textblock with the blanks at the edges of its bold, italic and struck
 * runs written outside them, and none at a line's start (the block's, or after
 * a line break), where Markdown does not keep them. Either way the writer
 * spelled the character beside such a blank as a character reference (a run
 * of `** w1**` cannot open before a blank, nor a line start with one), so the
 * file held `&#x20;` and letters the writer had typed as `&#x32;`.
 */
function withBlanksOutside(node: ProseNode): ProseNode {
  if (node.type.spec.code || node.childCount === 0) return node;
  let marked = false;
  let lineStarts = false;
  node.forEach((child, _offset, i) => {
    if (child.marks.some((mark) => DELIMITED.has(mark.type.name))) marked = true;
    if (child.isText && BLANK.test(child.text![0]!) && (i === 0 || isBreak(node.child(i - 1)))) lineStarts = true;
  });
  if (!marked && !lineStarts) return node;
  // The inline content cut into pieces that are wholly blank or hold no blank.
  const pieces: { node: ProseNode; blank: boolean }[] = [];
  node.forEach((child) => {
    if (!child.isText) {
      pieces.push({ node: child, blank: isBreak(child) });
      return;
    }
    for (const run of child.text!.match(PIECES) ?? []) pieces.push({ node: child.type.schema.text(run, child.marks), blank: BLANK.test(run) });
  });
  for (const name of DELIMITED) {
    const has = (i: number) => pieces[i]!.node.marks.some((mark) => mark.type.name === name);
    const strip = (i: number) => {
      const piece = pieces[i]!;
      piece.node = piece.node.mark(piece.node.marks.filter((mark) => mark.type.name !== name));
    };
    for (let start = 0; start < pieces.length; start++) {
      if (!has(start)) continue;
      let end = start;
      while (end + 1 < pieces.length && has(end + 1)) end++;
      for (let i = start; i <= end && pieces[i]!.blank; i++) strip(i);
      for (let i = end; i >= start && pieces[i]!.blank && has(i); i--) strip(i);
      start = end;
    }
  }
  const kept: ProseNode[] = [];
  let lineStart = true;
  for (const piece of pieces) {
    if (lineStart && piece.blank && piece.node.isText) continue;
    kept.push(piece.node);
    lineStart = isBreak(piece.node);
  }
  return node.copy(Fragment.fromArray(kept));
}

/**
 * A copy of the block with every empty paragraph dropped where its parent
 * stays valid without it, no paragraph or heading ending in blanks, and no
 * blank at the edge of a bold, italic or struck run nor at a line's start.
 */
export function normalizeWhitespace(node: ProseNode): ProseNode {
  if (node.isTextblock) return withoutTrailingBlanks(withBlanksOutside(node));
  if (node.isLeaf) return node;
  const children: ProseNode[] = [];
  node.forEach((child) => children.push(normalizeWhitespace(child)));
  for (let i = children.length - 1; i >= 0; i--) {
    if (!isBlankParagraph(children[i]!)) continue;
    const without = [...children.slice(0, i), ...children.slice(i + 1)];
    if (node.type.validContent(Fragment.from(without))) children.splice(i, 1);
  }
  return node.copy(Fragment.from(children));
}

/** The block as a recovery code block: its JSON, fenced one backtick longer than any run inside. */
export function recoveryMarkdown(node: ProseNode): string {
  const json = JSON.stringify(node.toJSON(), null, 2);
  const longest = Math.max(0, ...[...json.matchAll(/`+/g)].map((m) => m[0].length));
  const fence = "`".repeat(Math.max(3, longest + 1));
  return `${fence}kavelu-recovery\n${json}\n${fence}`;
}

/** Writes `node` as the only child of a document with the style's settings put into the shared writer settings. */
function write(node: ProseNode, ctx: MarkdownContext, style: Style): string {
  const options = ctx.options as Options & Record<string, unknown>;
  const saved: Record<string, unknown> = {};
  const keys = [...WRITER_KEYS, "listItemIndent"] as const;
  for (const key of keys) saved[key] = options[key];
  try {
    for (const key of WRITER_KEYS) if (style[key] !== undefined) options[key] = style[key] as never;
    if (style.ruleSpaces !== undefined) options.ruleSpaces = style.ruleSpaces;
    if (style.bullet === "*") options.bulletOther = "-";
    const doc = node.type.schema.topNodeType.create(null, normalizeWhitespace(node));
    let text = cjkBesideMarks(ctx.stringify(ctx.toTree(doc)).replace(/\s+$/, ""));
    text = callouts(text);
    return restyle(text, style);
  } finally {
    for (const key of keys) options[key] = saved[key] as never;
    options.bulletOther = "*";
  }
}

/**
 * The block's Markdown and whether it had to be written as a recovery block.
 * A style is used only when what it writes means what the plain writing
 * means; otherwise the plain text, with the file's bullet, stands.
 */
export function serializeBlock(node: ProseNode, ctx: MarkdownContext, style: Style = {}): { markdown: string; recovered: boolean } {
  if (isBlankParagraph(node)) return { markdown: BLANK_PARAGRAPH, recovered: false };
  if (node.type.name === "raw_block") return { markdown: node.textContent, recovered: false };
  let plain: string;
  try {
    plain = write(node, ctx, style.bullet ? { bullet: style.bullet } : {});
  } catch {
    return { markdown: recoveryMarkdown(node), recovered: true };
  }
  const rest = Object.keys(style).filter((key) => key !== "bullet");
  if (rest.length === 0) return { markdown: plain, recovered: false };
  try {
    const styled = write(node, ctx, style);
    if (styled === plain || sameTree(ctx.parse(styled), ctx.parse(plain))) return { markdown: styled, recovered: false };
  } catch {
    // The plain hand stands.
  }
  return { markdown: plain, recovered: false };
}

/** Whether two trees say the same, positions left aside. */
export function sameTree(a: Root, b: Root): boolean {
  return JSON.stringify(a, dropPosition) === JSON.stringify(b, dropPosition);
}

function dropPosition(key: string, value: unknown) {
  return key === "position" ? undefined : value;
}

const CALLOUT = /^((?:>[ \t]?)+)\\\[!([A-Za-z][\w-]*)\](?![([:])/;

/**
 * A quote's first line keeps a callout marker such as `[!faq]` unescaped. An
 * alert's marker alone on its line is not among them: a quote that is an
 * alert writes its marker itself, so `\[!NOTE]` alone in text was escaped in
 * the file and stays so; `[!NOTE] and more` is no marker and needs no escape.
 */
export function callouts(text: string): string {
  if (!text.includes("\\[!")) return text;
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; i++) {
    if (i > 0 && lines[i - 1]!.startsWith(">")) continue;
    const line = lines[i]!;
    lines[i] = line.replace(CALLOUT, (all, quote: string, name: string) => (alertKind(line.slice(quote.length + 1)) ? all : `${quote}[!${name}]`));
  }
  return lines.join("\n");
}

/** The file's hand put back where the writer's settings cannot say it. */
export function restyle(text: string, style: Style): string {
  let out = text;
  if (style.listItemIndent === "tab") {
    out = out.replace(/^([ \t>]*)([-*+]|\d{1,9}[.)])( +)(?=\S)/gm, (all, lead: string, marker: string, blanks: string) =>
      (lead.length + marker.length + blanks.length) % 4 === 0 && blanks.length > 1 ? `${lead}${marker} ` : all);
  }
  if (style.tabs) out = out.replace(/^((?: {4})+)(?=(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$))/gm, (run: string) => "\t".repeat(run.length / 4));
  if (style.underline) {
    const lines = out.split("\n");
    const last = lines.length - 1;
    if (last > 0 && /^(=+|-+)$/.test(lines[last]!) && lines[last]![0] === style.underline[0]) {
      lines[last] = style.underline;
      out = lines.join("\n");
    }
  }
  if (style.taskMark === "X") out = out.replace(/^([ \t>]*(?:[-*+]|\d{1,9}[.)])[ \t]+)\[x\]/gm, "$1[X]");
  for (const bare of style.bareLinks ?? []) {
    out = out.split(`<${bare}>`).join(bare).split(`[${bare}](http://${bare})`).join(bare);
  }
  if (style.entities) out = putEntities(out, style.entities);
  if (style.emptyCode) {
    out = out.replace(/^([ \t>]*)(`{3,}|~{3,})([^\n]*)\n\1\2$/gm, (_all, prefix: string, fence: string, info: string) => {
      const blank = prefix.replace(/[ \t]+$/, "");
      return `${prefix}${fence}${info}\n${`${blank}\n`.repeat(style.emptyCode!)}${prefix}${fence}`;
    });
  }
  return out;
}

function putEntities(text: string, entities: Record<string, string[]>): string {
  let out = text;
  for (const [char, spellings] of Object.entries(entities)) {
    let seen = 0;
    const escaped = char.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    out = out.replace(new RegExp(`\\\\?${escaped}`, "gu"), () => spellings[Math.min(seen++, spellings.length - 1)]!);
  }
  return out;
}

const ENTITY = /&(?:#\d{1,7}|#[xX][\da-fA-F]{1,6}|[A-Za-z][A-Za-z\d]{1,31});/g;

/** How the file wrote a block: the first of each construct decides; only what differs from the writer's hand is noted. */
export function styleOf(source: string, ctx: MarkdownContext): Style {
  const style: Style = {};
  const tree = ctx.parse(source);
  const seen = new Set<string>();
  const text = (node: Nodes) => {
    const from = node.position?.start.offset;
    const to = node.position?.end.offset;
    return from === undefined || to === undefined ? "" : source.slice(from, to);
  };
  const visit = (node: Nodes) => {
    switch (node.type) {
      case "thematicBreak": {
        if (seen.has("rule")) break;
        seen.add("rule");
        const own = text(node).trim();
        const bare = own.replace(/[ \t]/g, "");
        if (bare !== "***" || own !== bare) {
          style.rule = bare[0] as Style["rule"];
          style.ruleRepetition = bare.length;
          style.ruleSpaces = own !== bare;
        }
        break;
      }
      case "heading": {
        if (seen.has("heading")) break;
        seen.add("heading");
        const lines = text(node).split("\n");
        const last = lines[lines.length - 1]!.trim();
        if (lines.length > 1 && /^(=+|-+)$/.test(last)) {
          style.setext = true;
          style.underline = last;
        } else if (/[ \t]#+[ \t]*$/.test(lines[0]!) || /^#+[ \t]+#+[ \t]*$/.test(lines[0]!)) style.closeAtx = true;
        break;
      }
      case "code": {
        if (seen.has("code")) break;
        seen.add("code");
        const own = text(node);
        const fenced = /^[ \t>]*(`{3,}|~{3,})/.exec(own);
        if (!fenced) style.fences = false;
        else {
          if (fenced[1]![0] === "~") style.fence = "~";
          const lines = own.split("\n");
          if (!node.value && lines.length > 2 && /^[ \t>]*(`{3,}|~{3,})[ \t]*$/.test(lines[lines.length - 1]!)) style.emptyCode = lines.length - 2;
        }
        break;
      }
      case "list": {
        if (node.ordered && !seen.has("ordered")) {
          seen.add("ordered");
          const first = node.children[0];
          if (first && /^[ \t>]*\d{1,9}\)/.test(text(first))) style.bulletOrdered = ")";
          if (node.children.length > 1 && node.children.every((item) => /^[ \t>]*(\d{1,9})/.exec(text(item))?.[1] === /^[ \t>]*(\d{1,9})/.exec(text(first!))?.[1])) {
            style.incrementListMarker = false;
          }
        }
        for (const item of node.children) {
          if (item.checked === true && /^[ \t>]*(?:[-*+]|\d{1,9}[.)])[ \t]+\[X\]/.test(text(item))) style.taskMark = "X";
          const nested = item.children.find((child) => child.type === "list");
          if (nested && !seen.has("indent")) {
            seen.add("indent");
            const nestedLine = text(nested.children[0]!);
            const start = nested.position?.start.column ?? 1;
            const lineStart = source.lastIndexOf("\n", (nested.position?.start.offset ?? 1) - 1) + 1;
            const indent = source.slice(lineStart, nested.position?.start.offset ?? lineStart);
            const marker = /^[ \t>]*([-*+]|\d{1,9}[.)])/.exec(text(item))?.[1] ?? "-";
            if (indent.includes("\t")) {
              style.tabs = true;
              style.listItemIndent = "tab";
            } else if (marker.length + 1 < 4 && start - (item.position?.start.column ?? 1) === 4) style.listItemIndent = "tab";
            void nestedLine;
          }
        }
        break;
      }
      case "link": {
        const only = node.children.length === 1 ? node.children[0] : undefined;
        if (only?.type === "text" && only.value === text(node)) (style.bareLinks ??= []).push(only.value);
        break;
      }
    }
    if ("children" in node) for (const child of node.children as Nodes[]) visit(child);
  };
  for (const child of tree.children) visit(child as Nodes);
  if (!style.bullet) {
    const first = /^[ \t>]*([-*+])[ \t]/m.exec(source);
    if (first && tree.children.some((c) => c.type === "list" && !c.ordered) && first[1] !== "-") style.bullet = first[1] as Style["bullet"];
  }
  const entities = source.match(ENTITY);
  if (entities) {
    const without = source.replace(ENTITY, "");
    for (const entity of entities) {
      const read = ctx.parse(entity).children[0];
      const value = read?.type === "paragraph" && read.children.length === 1 && read.children[0]!.type === "text" ? read.children[0]!.value : null;
      if (value === null || value === entity || [...value].length !== 1 || without.includes(value)) continue;
      ((style.entities ??= {})[value] ??= []).push(entity);
    }
  }
  return style;
}
