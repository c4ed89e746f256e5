/**
 * The plain Markdown reader on its own, without an editor: the same parser
 * extensions in the same order as the writing editor's reader (CommonMark,
 * the CJK emphasis rules, GFM, the CJK strikethrough rules), so a piece read
 * here gives the very tree the editor's reader gives. It runs where there is
 * no document to build an editor on, in the reading workers.
 */
import type { Root } from "mdast";
import remarkCjkFriendly from "remark-cjk-friendly/parseOnly";
import remarkCjkFriendlyStrikethrough from "remark-cjk-friendly-gfm-strikethrough/parseOnly";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified } from "unified";

export function pieceReader(): (text: string) => Root {
  const processor = unified().use(remarkParse).use(remarkCjkFriendly).use(remarkGfm).use(remarkCjkFriendlyStrikethrough);
  return (text) => processor.parse(text) as Root;
}
