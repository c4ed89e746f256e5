/**
 * The plain Markdown reader on its own, without an editor: the same parser
 * extensions in the same order as the writing editor's reader (CommonMark,
 * the CJK emphasis rules, GFM, the CJK strikethrough rules), so a piece read
 * here gives the very tree the editor's reader gives. It runs where there is
 * no document to build an editor on, in the reading workers.
 */
import type { Root, Nodes } from "mdast";
import remarkCjkFriendly from "remark-cjk-friendly/parseOnly";
import remarkCjkFriendlyStrikethrough from "remark-cjk-friendly-gfm-strikethrough/parseOnly";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { type Processor, unified } from "unified";

/** What the reader's tree extensions carry that is looked at here. */
interface TreeExtension {
  enter?: Record<string, unknown>;
  transforms?: ((tree: Root) => Root | null | undefined | void)[];
}

export function pieceReader(): (text: string) => Root {
  const processor = unified().use(remarkParse).use(remarkCjkFriendly).use(remarkGfm).use(literalLinksOnlyWhereFound).use(remarkCjkFriendlyStrikethrough);
  return (text) => processor.parse(text) as Root;
}

/**
 * Every literal link the GFM reader finds in text (a URL after `http://`,
 * `https://` or `www.`, an address with `@`) holds one of these.
 */
const MAY_LINK = /@|https?:\/\/|www\./i;

function mayLink(node: Nodes): boolean {
  if (node.type === "text") return MAY_LINK.test(node.value);
  return "children" in node && node.children.some(mayLink);
}

/**
 * Runs the GFM reader's literal-link pass only on a tree whose text may hold
 * a literal link. The pass walks the whole tree once for each of its four
 * patterns, about a seventh of a piece's reading, and each pattern needs one
 * of `MAY_LINK`'s: on any other tree it changes nothing, and one plain walk
 * tells that. The tree is the one the editor's reader gives either way.
 */
function literalLinksOnlyWhereFound(this: Processor): void {
  const data = this.data() as { fromMarkdownExtensions?: (TreeExtension | TreeExtension[])[] };
  data.fromMarkdownExtensions = data.fromMarkdownExtensions?.map(withLiteralLinksOnlyWhereFound);
}

function withLiteralLinksOnlyWhereFound(extension: TreeExtension | TreeExtension[]): TreeExtension | TreeExtension[] {
  if (Array.isArray(extension)) return extension.map((one) => withLiteralLinksOnlyWhereFound(one) as TreeExtension);
  if (!extension.enter?.literalAutolink || !extension.transforms) return extension;
  const transforms = extension.transforms.map((transform) => (tree: Root) => (mayLink(tree) ? transform(tree) : undefined));
  return { ...extension, transforms };
}
