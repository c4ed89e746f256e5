/**
 * The plain Markdown reader on its own, without an editor: the same parser
 * extensions in the same order as the writing editor's reader (CommonMark,
 * the CJK emphasis rules, GFM, the CJK strikethrough rules), so a piece read
 * here gives the very tree the editor's reader gives. It runs where there is
 * no document to build an editor on, in the reading workers, and reads the
 * common blocks itself (`commonBlocks`).
 */
import type { Root, Nodes } from "mdast";
import remarkCjkFriendly from "remark-cjk-friendly/parseOnly";
import remarkCjkFriendlyStrikethrough from "remark-cjk-friendly-gfm-strikethrough/parseOnly";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { type Processor, unified } from "unified";
import { MAY_LINK, parseWithCommonBlocks } from "./commonBlocks";

/** What the reader's syntax extensions carry that is looked at here: constructs by the character that may start them. */
interface SyntaxExtension {
  text?: Record<string, { name?: string } | { name?: string }[] | undefined>;
  [field: string]: unknown;
}

/** What the reader's tree extensions carry that is looked at here. */
interface TreeExtension {
  enter?: Record<string, unknown>;
  transforms?: ((tree: Root) => Root | null | undefined | void)[];
}

export function pieceReader(): (text: string) => Root {
  const processor = unified().use(remarkParse).use(remarkCjkFriendly).use(remarkGfm).use(literalLinksOnlyWhereFound).use(remarkCjkFriendlyStrikethrough);
  const withoutLiteralLinks = unified().use(remarkParse).use(remarkCjkFriendly).use(remarkGfm).use(noLiteralLinkSyntax).use(literalLinksOnlyWhereFound).use(remarkCjkFriendlyStrikethrough);
  const parse = (text: string) => (MAY_LINK.test(text) ? processor : withoutLiteralLinks).parse(text) as Root;
  return (text) => parseWithCommonBlocks(text, parse);
}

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

/** The GFM syntax's literal links: a `www.` address, an `http://` or `https://` one, an address with `@`. */
const LITERAL_LINK_SYNTAX = new Set(["wwwAutolink", "protocolAutolink", "emailAutolink"]);

/**
 * Leaves the GFM syntax's literal links out of the reader, for text that
 * holds none of `MAY_LINK`'s: each of them starts only where one of those
 * stands, so on any other text it reads nothing, and the tree is the one the
 * whole syntax reads. The address with `@` is tried at every letter and
 * digit, which cuts text into a token per character for the reader to join
 * again: about a sixth of reading a piece of plain prose.
 */
function noLiteralLinkSyntax(this: Processor): void {
  const data = this.data() as { micromarkExtensions?: (SyntaxExtension | SyntaxExtension[])[] };
  data.micromarkExtensions = data.micromarkExtensions?.map(withoutLiteralLinkSyntax);
}

function withoutLiteralLinkSyntax(extension: SyntaxExtension | SyntaxExtension[]): SyntaxExtension | SyntaxExtension[] {
  if (Array.isArray(extension)) return extension.map((one) => withoutLiteralLinkSyntax(one) as SyntaxExtension);
  if (!extension.text) return extension;
  const text: NonNullable<SyntaxExtension["text"]> = {};
  for (const [code, constructs] of Object.entries(extension.text)) {
    const kept = [constructs ?? []].flat().filter((construct) => !LITERAL_LINK_SYNTAX.has(construct.name ?? ""));
    // A character that starts nothing is left out, as it would be without the syntax.
    if (kept.length > 0) text[code] = kept;
  }
  return { ...extension, text };
}
