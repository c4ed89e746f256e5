/**
 * The writing view's document model on top of the CommonMark and GFM presets:
 * the info string kept on code blocks, blank paragraphs read from `<br>`
 * lines, the relaxed emphasis rules next to CJK text and the writer's own
 * hand (dash bullets, bare intraword underscores, `\$\$`). The editor puts
 * these together with the presets (`context`).
 */
import type { Ctx } from "@milkdown/kit/ctx";
import { remarkStringifyOptionsCtx } from "@milkdown/kit/core";
import { withMatchingPatterns } from "./plainText";
import { codeBlockSchema } from "@milkdown/kit/preset/commonmark";
import { Fragment, type Node as ProseNode } from "@milkdown/kit/prose/model";
import { $remark } from "@milkdown/kit/utils";
import remarkCjkFriendly from "remark-cjk-friendly/parseOnly";
import remarkCjkFriendlyStrikethrough from "remark-cjk-friendly-gfm-strikethrough/parseOnly";
import { DOLLAR_MATH } from "./inline";
import { writerHandlers } from "./writerHandlers";

/** How an empty top-level paragraph is written to the file. */
export const BLANK_PARAGRAPH = "<br />";

const BR_LINE = /^<br\s*\/?\s*>$/i;

/** Whether a node is a paragraph with no content. */
export function isBlankParagraph(node: ProseNode): boolean {
  return node.type.name === "paragraph" && node.content.size === 0;
}

/** The document with each empty top-level paragraph holding a `<br />` line, for comparing whole documents. */
export function withBlankParagraphs(doc: ProseNode): ProseNode {
  const html = doc.type.schema.nodes.html;
  if (!html) return doc;
  let changed = false;
  const children: ProseNode[] = [];
  doc.forEach((child) => {
    if (isBlankParagraph(child)) {
      changed = true;
      children.push(child.type.create(child.attrs, html.create({ value: BLANK_PARAGRAPH })));
    } else children.push(child);
  });
  return changed ? doc.copy(Fragment.from(children)) : doc;
}

/** Whether a top-level HTML block is only a `<br>` tag: the file's way of writing an empty paragraph. */
export function isBreakLine(value: string): boolean {
  return BR_LINE.test(value.trim());
}

/** Code blocks keep the info string after the language as `meta`. */
export const codeBlockMeta = codeBlockSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return {
    ...base,
    attrs: { ...base.attrs, meta: { default: "", validate: "string" } },
    parseMarkdown: {
      match: ({ type }) => type === "code",
      runner: (state, node, type) => {
        state.openNode(type, { language: (node.lang as string | null) ?? "", meta: (node.meta as string | null) ?? "" });
        if (node.value) state.addText(node.value as string);
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (node) => node.type.name === "code_block",
      runner: (state, node) => {
        state.addNode("code", undefined, node.content.firstChild?.text || "", {
          lang: node.attrs.language || null,
          meta: node.attrs.meta || null,
        });
      },
    },
  };
});

/** `**` and `*` next to CJK text and punctuation, as the CJK-friendly amendment reads them. */
export const cjkEmphasis = $remark("kaveluCjkEmphasis", () => remarkCjkFriendly);

/** `~~` next to CJK text and punctuation, on the same terms; used after the GFM preset. */
export const cjkStrikethrough = $remark("kaveluCjkStrikethrough", () => remarkCjkFriendlyStrikethrough);

const BESIDE_MARK = /(?<=~~|\*)&#x([\dA-F]{1,6});|&#x([\dA-F]{1,6});(?=~~|\*)/g;
const CJK_OR_PUNCTUATION = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\p{P}\u3000-\u303f\uff00-\uffef]/u;

/**
 * The writer spells a character beside `~~` or `*` as a character reference
 * when plain CommonMark would not let the mark open or close there; next to
 * CJK text the reader takes the mark as it stands, so the character is
 * written as itself.
 */
export function cjkBesideMarks(written: string): string {
  if (!written.includes("&#x")) return written;
  return written.replace(BESIDE_MARK, (all, before: string | undefined, after: string | undefined) => {
    const char = String.fromCodePoint(parseInt(before ?? after!, 16));
    return CJK_OR_PUNCTUATION.test(char) ? char : all;
  });
}

const INTRAWORD_ESCAPE = /(?<=[\p{L}\p{N}])\\_(?=[\p{L}\p{N}])/gu;

/**
 * The writer's own hand, put into the shared writer settings while the editor
 * is configured: lists new to the file use `-`, rules `***`, fenced code with
 * backticks; text keeps intraword `_` bare and writes every `$$` escaped, so a
 * formula cannot open once the text moves to a line start; emphasis, strong
 * text, code spans and list items are written so they read back as they are
 * (`writerHandlers`).
 */
export function dashBullets(ctx: Ctx): void {
  ctx.update(remarkStringifyOptionsCtx, (options) => {
    const handlers = options.handlers ?? {};
    const text = handlers.text;
    return {
      ...options,
      bullet: "-" as const,
      bulletOther: "*" as const,
      rule: "*" as const,
      ruleRepetition: 3,
      fence: "`" as const,
      fences: true,
      listItemIndent: "one" as const,
      handlers: {
        ...handlers,
        ...writerHandlers,
        text: (node, parent, state, info) => {
          const around = info as { before?: string; after?: string };
          const written: string = withMatchingPatterns(state, (around.before ?? "") + node.value + (around.after ?? ""), () => {
            // The editor's writer gives a text that ends in blanks and holds no `*`, `_` or `\` as
            // it stands, escaping nothing: `<b>` or a `#` that starts the line then read back as HTML
            // or a heading. The blanks stay as they are; what comes before them is escaped.
            const tail = /\s+$/.exec(node.value)?.[0];
            if (tail && tail !== node.value && !/[*_\\]/.test(node.value)) {
              return state.safe(node.value.slice(0, -tail.length), { ...info, after: tail[0]!, encode: [] } as never) + tail;
            }
            return text ? text(node, parent, state, info) : state.safe(node.value, info);
          });
          const bare = intrawordUnderscores(written, around.before, around.after);
          return escapeFormulas(bare.includes("$$") ? bare.replace(/(?<!\\)\$\$/g, () => "\\$\\$") : bare);
        },
      },
    };
  });
}

/**
 * `a\_b` written between letters or digits becomes `a_b`: inside a word an
 * underscore neither opens nor closes emphasis. Not so beside the text's
 * first or last character where a mark's marker stands outside it (`before`,
 * `after`): the writer may spell that character as a character reference,
 * which leaves the underscore at a word's edge.
 */
export function intrawordUnderscores(written: string, before = "", after = ""): string {
  if (!written.includes("\\_")) return written;
  const first = written.codePointAt(0)! > 0xffff ? 2 : 1;
  const last = written.length - (/[\udc00-\udfff]$/.test(written) ? 2 : 1);
  const marked = (side: string) => /[*_~]/.test(side);
  return written.replace(INTRAWORD_ESCAPE, (escaped: string, at: number) =>
    (at === first && marked(before.slice(-1))) || (at + 2 === last && marked(after.slice(0, 1))) ? escaped : "_");
}

const TEXT_FORMULA = new RegExp(`(?<!\\\\)${DOLLAR_MATH}`, "gu");

/**
 * Text that would read back as a single-dollar formula (it was written `\$x$`
 * in the file, or typed so) keeps its opening dollar escaped: a formula is
 * carried as its own node, so a `$` left in text is the writer's character.
 */
export function escapeFormulas(written: string): string {
  return written.includes("$") ? written.replace(TEXT_FORMULA, (formula) => `\\${formula}`) : written;
}
