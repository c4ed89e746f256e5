/**
 * The writing view's map between the session's Markdown and its editor
 * document. A projection reads the Markdown once, refuses (before any edit)
 * a document it could not give back byte for byte, and turns every later
 * editor document into one change of the Markdown, measured against the text
 * as it was read: blocks the writer did not touch keep their exact bytes.
 */
import { Fragment, Node, type Node as ProseNode } from "@milkdown/kit/prose/model";
import type { Nodes, Root, RootContent } from "mdast";
import type { MarkdownContext } from "./markdownContext";
import { carriedAcross, openingPieces, parseCarrying, readingPieces, type CarriedRoot } from "./raw";
import { isBlankParagraph, withBlankParagraphs } from "./schema";
import { readAhead, type OpenedPiece, type ReadingPool } from "./readingPool";
import { serializeBlock, styleKey, styleOf, type Style } from "./serialize";
import { definitionsOf, Labels, PIECE_LENGTH, pieceStarts } from "./pieces";
import { writeBack } from "./writeBack";
import { lineOf, onlyTablePadding, unkept, type Reason, type Refusal } from "./keptSyntax";
import { sameBlock } from "./blockMeaning";
import { BLOCK_LIMIT, measure, overBudget, roundtripRefusal, SourceRequired, validate, withinSize, type Budget } from "./refusals";

export { onlyTablePadding, type Reason, type Refusal };
export { canonical, sameBlock, sameMeaning, semantic } from "./blockMeaning";
export { BLOCK_LIMIT, measure, mightFit, NESTING_LIMIT, refusalText, RICH_LIMIT, roundtripRefusal, SourceRequired, withinSize, type Budget } from "./refusals";

// ---- the projection ----

interface Block {
  node: ProseNode;
  from: number;
  to: number;
}

interface Prepared {
  change: { from: number; to: number; insert: string };
  recovered: boolean;
  accept(): void;
}

const KIND_OF: Record<string, string[]> = {
  paragraph: ["paragraph"], heading: ["heading"], code: ["code_block"], thematicBreak: ["hr"], blockquote: ["blockquote"],
  list: ["bullet_list", "ordered_list", "list"], table: ["table"], html: ["html", "paragraph"], rawBlock: ["raw_block"], footnoteDef: ["footnote_def"],
};

/** Whether two editor nodes are the same block: a list item's label and list type are neither written nor kept in step. */
export function same(a: ProseNode, b: ProseNode): boolean {
  if (a === b || a.eq(b)) return true;
  if (a.type !== b.type || a.isText || a.childCount !== b.childCount || !sameMarks(a, b)) return false;
  for (const key of Object.keys(a.attrs)) {
    if (a.type.name === "list_item" && (key === "label" || key === "listType")) continue;
    if (JSON.stringify(a.attrs[key]) !== JSON.stringify(b.attrs[key])) return false;
  }
  for (let i = 0; i < a.childCount; i++) if (!same(a.child(i), b.child(i))) return false;
  return true;
}

function sameMarks(a: ProseNode, b: ProseNode): boolean {
  return a.marks.length === b.marks.length && a.marks.every((mark, i) => mark.eq(b.marks[i]!));
}

/** Where two strings first and last differ, never cutting a surrogate pair. */
function agreement(a: string, b: string): { head: number; tail: number } {
  const limit = Math.min(a.length, b.length);
  let head = 0;
  while (head < limit && a.charCodeAt(head) === b.charCodeAt(head)) head++;
  if (head > 0 && isHigh(a.charCodeAt(head - 1))) head--;
  let tail = 0;
  while (tail < limit - head && a.charCodeAt(a.length - 1 - tail) === b.charCodeAt(b.length - 1 - tail)) tail++;
  if (tail > 0 && isLow(a.charCodeAt(a.length - tail))) tail--;
  return { head, tail };
}

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** The one change that turns `before` into `after`, or null when they are equal. */
export function smallestChange(before: string, after: string): { from: number; to: number; insert: string } | null {
  if (before === after) return null;
  const { head, tail } = agreement(before, after);
  return { from: head, to: before.length - tail, insert: after.slice(head, after.length - tail) };
}

const GAP_WHOLE = /^(?:\n[ \t]*)*$/;

/**
 * Refuses a document (of at least one block) that the writer does not give
 * back as `input`, `written` being its text as written back: at the first
 * block that reads back otherwise, or where the blocks and the document's
 * nodes part.
 */
function checkWritten(input: string, tree: CarriedRoot, doc: ProseNode, written: string, parse: (text: string) => Root): void {
  const children = tree.children as Nodes[];
  if (written !== input && !onlyTablePadding(input, written, tree)) {
    const back = parseCarrying(written, parse).children as Nodes[];
    for (let i = 0; i < children.length; i++) {
      if (!back[i] || !sameBlock(children[i]!, back[i]!)) {
        throw new SourceRequired("ui.sourceRoundtrip", {}, roundtripRefusal(children[i]!, back[i]));
      }
    }
    if (back.length > children.length) {
      throw new SourceRequired("ui.sourceRoundtrip", {}, { line: lineOf(children[children.length - 1]!), reason: "other" });
    }
  }
  if (children.length !== doc.childCount) {
    let at = Math.min(doc.childCount, children.length - 1);
    for (let i = 0; i < Math.min(doc.childCount, children.length); i++) {
      const kinds = KIND_OF[children[i]!.type];
      if (kinds && !kinds.includes(doc.child(i).type.name)) {
        at = i;
        break;
      }
    }
    throw new SourceRequired("ui.sourceMapping", {}, { line: lineOf(children[at]!), reason: "other" });
  }
}

/**
 * The reader of `written` for the check that it reads back as what was read:
 * its pieces read on the workers (a megabyte read again on the page would hold
 * the window for seconds), or on the page where the workers fail. With
 * `whole` (a text that could not be cut) one piece is read on a worker too.
 */
async function readBack(written: string, ctx: MarkdownContext, pool: ReadingPool, whole: boolean): Promise<(text: string) => Root> {
  const texts = readingPieces(written);
  if (texts.length < 2 && !whole) return ctx.parse;
  try {
    return readAhead(texts, await pool.read(texts), ctx.parse);
  } catch (error) {
    console.warn(`The writing view reads its check on the main thread: ${String(error)}`);
    return ctx.parse;
  }
}

/**
 * The refusal for blocks of `input`, whose quick count (`budget`) is past the
 * block limit, made from its head alone: the text up to the first place past
 * the line where that count passed the limit where no block runs across, read
 * on the workers. Its top-level blocks are the whole text's first ones, so the
 * block past the limit and its line are those the whole gives. Null where the
 * head holds no more blocks than the limit (the quick count ran high), or
 * holds syntax the view cannot keep or that is read across the whole text:
 * the whole is then read as any other.
 */
async function pastBlockLimit(input: string, budget: Budget, ctx: MarkdownContext, pool: ReadingPool): Promise<SourceRequired | null> {
  if (carriedAcross(input)) return null;
  let line = 1;
  let end = 0;
  while (line < budget.pastLimitAt && end >= 0) {
    end = input.indexOf("\n", end) + 1 || -1;
    line++;
  }
  const lineEnd = end < 0 ? -1 : input.indexOf("\n", end);
  if (lineEnd < 0) return null;
  const cut = pieceStarts(input, lineEnd + 1, 1, undefined, true)[1];
  if (cut === undefined) return null;
  const head = input.slice(0, cut);
  let tree: CarriedRoot;
  try {
    const texts = readingPieces(head);
    tree = parseCarrying(head, readAhead(texts, await pool.read(texts), ctx.parse));
  } catch {
    return null;
  }
  if (tree.uncarried || tree.children.length <= BLOCK_LIMIT || unkept(tree)) return null;
  return new SourceRequired("ui.sourceBlocks", {}, { line: lineOf(tree.children[BLOCK_LIMIT]!), reason: "tooManyBlocks" }, {
    ...budget, missed: Math.max(0, tree.children.length - measure(head).blocks),
  });
}

/** A read document: its editor document, and each top-level block's start and end in the source, in turn. */
interface Opened {
  doc: ProseNode;
  spans: number[];
}

/** Reads `input` whole on the page: the document, or the refusal of the first thing it cannot keep. */
function readWhole(input: string, ctx: MarkdownContext, read: (text: string) => Root, later?: (tree: CarriedRoot, doc: ProseNode) => void): Opened {
  const budget = measure(input);
  const over = overBudget(budget);
  if (over) throw over;
  const tree = parseCarrying(input, read);
  if (tree.uncarried) throw new SourceRequired("ui.sourceExtensions", {}, { line: tree.uncarried.line, reason: "unsupported", detail: "math" });
  validate(tree);
  // Only the parsed count refuses for blocks: the quick one can run high (lines it takes
  // for block starts that the parser joins), and may only send a document here.
  if (tree.children.length > BLOCK_LIMIT) {
    throw new SourceRequired("ui.sourceBlocks", {}, { line: lineOf(tree.children[BLOCK_LIMIT]!), reason: "tooManyBlocks" }, {
      ...budget, missed: Math.max(0, tree.children.length - budget.blocks),
    });
  }
  const doc = ctx.toDoc(ctx.transform(tree, input));
  if (!doc) throw new SourceRequired("ui.sourceRequired");
  const children = tree.children as Nodes[];
  if (children.length > 0) {
    if (later) later(tree, doc);
    else checkWritten(input, tree, doc, ctx.stringify(ctx.toTree(withBlankParagraphs(doc))), ctx.parse);
  }
  const spans: number[] = [];
  for (const child of children) spans.push(child.position!.start.offset!, child.position!.end.offset!);
  return { doc, spans };
}

/**
 * The whole document of `pieces` opened on the workers, or null where the page must read it whole; where
 * the document defines labels, only when the labels every piece was read with are those the pieces define.
 */
function joined(
  pieces: readonly string[], opened: readonly ({ doc: ProseNode; spans: number[]; paragraphFirst: boolean; labels?: OpenedPiece["labels"] } | null)[],
): Opened | null {
  const blocks: ProseNode[] = [];
  const spans: number[] = [];
  const labels = new Labels();
  // The parts written back define the labels the file does, where they were read back.
  const back = new Labels();
  let at = 0;
  for (let i = 0; i < pieces.length; i++) {
    const piece = opened[i];
    if (!piece || (i > 0 && !piece.paragraphFirst)) return null;
    for (const label of piece.labels?.defined ?? []) labels.defined.add(label);
    for (const label of piece.labels?.own ?? []) labels.own.add(label);
    for (const label of piece.labels?.back ?? piece.labels?.own ?? []) back.own.add(label);
    piece.doc.forEach((node) => blocks.push(node));
    for (const offset of piece.spans) spans.push(offset + at);
    at += pieces[i]!.length;
  }
  for (const label of labels.defined) back.defined.add(label);
  if (blocks.length > BLOCK_LIMIT || !labels.same() || !back.same()) return null;
  return { doc: opened[0]!.doc.copy(Fragment.fromArray(blocks)), spans };
}

export class MarkdownProjection {
  doc: ProseNode;
  blocks: Block[];
  private source: string;
  private readonly read: { source: string; blocks: Block[] };
  private rewritten: { from: number; to: number; text: string } | null = null;
  private readonly written = new WeakMap<ProseNode, { markdown: string; recovered: boolean; key: string }>();
  private readonly styles = new Map<number, Style>();
  private readonly pasted: { node: ProseNode; text: string }[] = [];

  /**
   * `read` reads the source's pieces in place of the context's reader (trees
   * read ahead); the result is the same. With `later`, the check that the
   * document writes back as `input` is left to the caller, who is handed what
   * was read for it. A document opened in pieces (`openOnWorkers`) is taken
   * as it is: every check was made for its pieces.
   */
  constructor(input: string, private readonly ctx: MarkdownContext, read: ((text: string) => Root) | Opened = ctx.parse, later?: (tree: CarriedRoot, doc: ProseNode) => void) {
    const { doc, spans } = typeof read === "function" ? readWhole(input, ctx, read, later) : read;
    this.doc = doc;
    this.source = input;
    // The map holds the file's blocks only. A text of no blocks (empty, or blank lines) still
    // opens as one empty paragraph, which is no block of the file: mapped, it would have no span.
    this.blocks = Array.from({ length: spans.length / 2 }, (_, i) => ({ node: doc.child(i), from: spans[2 * i]!, to: spans[2 * i + 1]! }));
    this.read = { source: input, blocks: this.blocks };
  }

  /**
   * The projection the constructor makes, or its refusal, with the document
   * written back for the check on `pool`'s workers, off the page's thread, and
   * read again there. `whole`: the text could not be cut into pieces.
   */
  static async open(input: string, ctx: MarkdownContext, read: (text: string) => Root, pool: ReadingPool | null, whole = false): Promise<MarkdownProjection> {
    let held = null as { tree: CarriedRoot; doc: ProseNode } | null;
    const projection = new MarkdownProjection(input, ctx, read, (tree, doc) => (held = { tree, doc }));
    if (held) {
      const { tree, doc } = held;
      const written = await writeBack(doc, ctx, pool);
      checkWritten(input, tree, doc, written, written === input || !pool ? ctx.parse : await readBack(written, ctx, pool, whole));
    }
    return projection;
  }

  /**
   * Starts opening `input` on `pool`'s workers, each piece whole on its
   * worker (`pieceOpener`), each piece's document taken in as it comes; gives
   * the step that makes the projection once the page may work. The document
   * is the pieces' where every piece opened and each after the first opens
   * with a paragraph (so the parts the pieces were written as are the whole
   * document's text), within the block limit: the very document, and the
   * very checks, of the whole read on the page. Anything else, a refusal
   * among them, is read as `open` reads it (the trees read ahead on the
   * workers), so it gives the same refusal at the same line; a worker that
   * fails leaves it to the page.
   */
  static openOnWorkers(input: string, ctx: MarkdownContext, pool: ReadingPool, length = PIECE_LENGTH, counted = false): () => Promise<MarkdownProjection> {
    // A text the quick count puts past the block limit has only its head read, up to a place past
    // the limit, and is refused there when that head holds more blocks than the limit.
    const budget = !counted && pool.usable && withinSize(input) ? measure(input) : null;
    if (budget && budget.blocks > BLOCK_LIMIT) {
      const refusal = pastBlockLimit(input, budget, ctx, pool);
      return async () => {
        const refused = await refusal;
        if (refused) throw refused;
        return MarkdownProjection.openOnWorkers(input, ctx, pool, length, true)();
      };
    }
    const pieces = pool.usable && withinSize(input) ? openingPieces(input, length) : null;
    const definitions = pieces && input.includes("]:") ? definitionsOf(input) : undefined;
    const opening = pieces
      ? pool.open(pieces, [...ctx.containers()], (opened) => opened && { ...opened, doc: Node.fromJSON(ctx.schema, JSON.parse(opened.doc)) }, definitions)
      : null;
    // Its failure is taken when the projection is made.
    opening?.catch(() => undefined);
    // The trees of a text that is not opened in pieces are read ahead at once, as a read on the page would take them;
    // one that cannot be cut at all (its link definitions reach every block) is read whole on one worker, which
    // takes as long as the page would but leaves the window its frames.
    const readAheadOf = () => {
      const texts = readingPieces(input);
      const trees = texts.length >= 2 || !pieces ? pool.read(texts) : null;
      trees?.catch(() => undefined);
      return { texts, trees };
    };
    let ahead = !opening && pool.usable ? readAheadOf() : null;
    return async () => {
      if (pieces && opening) {
        try {
          const whole = joined(pieces, await opening);
          if (whole) return new MarkdownProjection(input, ctx, whole);
        } catch (error) {
          console.warn(`The writing view opens on the main thread: ${String(error)}`);
        }
      }
      ahead ??= pool.usable ? readAheadOf() : null;
      let read = ctx.parse;
      if (ahead?.trees) {
        try {
          read = readAhead(ahead.texts, await ahead.trees, ctx.parse);
        } catch (error) {
          console.warn(`The writing view reads on the main thread: ${String(error)}`);
        }
      }
      return MarkdownProjection.open(input, ctx, read, pool.usable ? pool : null, !pieces);
    };
  }

  /**
   * The first blocks of `input`, up to `cut` (where no block runs across), to
   * be shown before the whole is read, and never edited or written back: the
   * check that the document writes back as its text is the whole's. A
   * document's links and notes by label are read with the labels defined
   * after the head (`definitionsOf`), as the whole reads them; those
   * definitions' blocks are no part of the head.
   */
  static head(input: string, cut: number, ctx: MarkdownContext): MarkdownProjection {
    const head = input.slice(0, cut);
    const definitions = definitionsOf(input).text;
    if (definitions === "") return new MarkdownProjection(head, ctx, ctx.parse, () => undefined);
    const read = new MarkdownProjection(head + definitions, ctx, ctx.parse, () => undefined);
    const blocks = read.blocks.filter((block) => block.from < cut);
    if (read.doc.childCount !== read.blocks.length || blocks.some((block) => block.to > cut)) throw new Error("the head's definitions did not read on their own");
    const spans = blocks.flatMap((block) => [block.from, block.to]);
    return new MarkdownProjection(head, ctx, { doc: read.doc.copy(Fragment.fromArray(blocks.map((block) => block.node))), spans });
  }

  /** The current source between two offsets. */
  sourceBetween(from: number, to: number): string {
    return this.source.slice(from, to);
  }

  /** The current source. */
  get text(): string {
    return this.source;
  }

  /** Notes blocks of pasted Markdown with the exact text they were pasted as. */
  adopt(other: MarkdownProjection): void {
    for (const block of other.blocks) {
      const text = other.sourceBetween(block.from, block.to);
      if (isBlankParagraph(block.node)) continue;
      const lineStart = block.from === 0 || other.text[block.from - 1] === "\n";
      if (!lineStart || /^\s/.test(text) || /\[/.test(text.replace(/`[^`]*`/g, ""))) continue;
      this.pasted.push({ node: block.node, text });
    }
  }

  private styleAt(block: Block, type: string): Style | undefined {
    if (block.node.type.name !== type) return undefined;
    let style = this.styles.get(block.from);
    if (!style) {
      const text = this.read.source.slice(block.from, block.to);
      style = styleOf(text, this.ctx);
      if (block.node.type.name === "bullet_list" && "-*+".includes(text[0] ?? "")) style.bullet = text[0] as Style["bullet"];
      this.styles.set(block.from, style);
    }
    return style;
  }

  /** The change that turns the source into what `doc` says, or null when `doc` is the projection's own. */
  prepare(doc: ProseNode): Prepared | null {
    if (doc === this.doc || doc.eq(this.doc)) return null;
    const read = this.read.blocks;
    const nodes: ProseNode[] = [];
    doc.forEach((node) => nodes.push(node));
    let prefix = 0;
    while (prefix < nodes.length && prefix < read.length && same(nodes[prefix]!, read[prefix]!.node)) prefix++;
    let suffix = 0;
    while (
      suffix < nodes.length - prefix && suffix < read.length - prefix &&
      same(nodes[nodes.length - 1 - suffix]!, read[read.length - 1 - suffix]!.node)
    ) suffix++;
    const start = prefix > 0 ? read[prefix - 1]!.to : 0;
    const end = suffix > 0 ? read[read.length - suffix]!.from : this.read.source.length;
    const changed = nodes.slice(prefix, nodes.length - suffix);
    const between = read.slice(prefix, read.length - suffix);
    const k = between.length;

    // Pair changed nodes with read blocks they still are.
    const kept: (number | null)[] = [];
    let search = 0;
    for (const node of changed) {
      let found: number | null = null;
      for (let j = search; j < k; j++) {
        if (between[j]!.node.nodeSize === node.nodeSize && same(node, between[j]!.node)) {
          found = j;
          break;
        }
      }
      kept.push(found);
      if (found !== null) search = found + 1;
    }
    const used = new Set(kept.filter((j): j is number => j !== null));
    // A block moved past others (by its handle, or Alt and an arrow) is still the block read: it keeps its text.
    changed.forEach((node, i) => {
      if (kept[i] !== null || isBlankParagraph(node)) return;
      for (let j = 0; j < k; j++) {
        if (used.has(j) || between[j]!.node.nodeSize !== node.nodeSize || !same(node, between[j]!.node)) continue;
        kept[i] = j;
        used.add(j);
        return;
      }
    });
    let recovered = false;
    const texts: (string | null)[] = changed.map((node, i) => {
      const j = kept[i];
      if (j !== null && j !== undefined) return this.read.source.slice(between[j]!.from, between[j]!.to);
      if (i === changed.length - 1 && suffix === 0 && isBlankParagraph(node)) return null;
      const style = this.styleFor(changed, kept, between, used, i);
      const key = styleKey(style);
      const cached = this.written.get(node);
      if (cached && cached.key === key) return cached.markdown;
      const paste = this.pasted.find((p) => p.node.nodeSize === node.nodeSize && same(p.node, node));
      if (paste) return paste.text;
      const result = serializeBlock(node, this.ctx, style);
      if (result.recovered && !cached?.recovered) recovered = true;
      this.written.set(node, { ...result, key });
      return result.markdown;
    });
    this.avoidMergingLists(changed, texts, kept, prefix, suffix, nodes);

    // Join with gaps.
    const written: { index: number; text: string }[] = [];
    texts.forEach((text, index) => {
      if (text !== null) written.push({ index, text });
    });
    const gaps = this.spacing(written.map((w) => kept[w.index] ?? null), written.map((w) => changed[w.index]!), between, start, end, prefix, suffix, doc.childCount === 1 && isBlankParagraph(doc.child(0)));
    let out = "";
    const spans: { from: number; to: number }[] = [];
    written.forEach((w, n) => {
      out += gaps[n];
      spans.push({ from: start + out.length, to: start + out.length + w.text.length });
      out += w.text;
    });
    out += gaps[written.length] ?? "";
    const shift = out.length - (end - start);
    const blocks: Block[] = [
      ...read.slice(0, prefix),
      ...written.map((w, n) => ({ node: changed[w.index]!, ...spans[n]! })),
      ...read.slice(read.length - suffix).map((b) => ({ node: b.node, from: b.from + shift, to: b.to + shift })),
    ];
    // Only blank paragraphs that end the document were left out of the map; they are no blocks of the file.
    const newSource = this.read.source.slice(0, start) + out + this.read.source.slice(end);
    // Measure against the current source: the earlier rewrite and this one are both replacements of read text.
    const prior = this.rewritten ?? { from: start, to: end, text: this.read.source.slice(start, end) };
    const from = Math.min(prior.from, start);
    const readTo = Math.max(prior.to, end);
    const currentTo = readTo + (prior.text.length - (prior.to - prior.from));
    const newTo = readTo + shift;
    const was = this.source.slice(from, currentTo);
    const now = newSource.slice(from, newTo);
    const change = smallestChange(was, now) ?? { from: 0, to: 0, insert: "" };
    const result = {
      change: { from: from + change.from, to: from + change.to, insert: change.insert },
      recovered,
      accept: () => {
        this.source = newSource;
        this.rewritten = { from: start, to: end, text: out };
        this.blocks = blocks;
        this.doc = doc;
      },
    };
    if (change.from === change.to && change.insert === "") {
      // The new document writes as the current text (a blank paragraph at the end, say): nothing to hand on.
      result.accept();
      return null;
    }
    return result;
  }

  private styleFor(changed: ProseNode[], kept: (number | null)[], between: Block[], used: Set<number>, i: number): Style | undefined {
    const node = changed[i]!;
    let j: number | null = null;
    if (i === 0 || kept[i - 1] !== null) j = i === 0 ? 0 : kept[i - 1]! + 1;
    else if (i === changed.length - 1 || kept[i + 1] !== null) j = i === changed.length - 1 ? between.length - 1 : kept[i + 1]! - 1;
    else if (changed.length === between.length) j = i;
    if (j === null || j < 0 || j >= between.length || used.has(j)) return undefined;
    return this.styleAt(between[j]!, node.type.name);
  }

  private avoidMergingLists(changed: ProseNode[], texts: (string | null)[], kept: (number | null)[], prefix: number, suffix: number, nodes: ProseNode[]): void {
    // An empty item's marker stands alone on its line.
    const bulletOf = (text: string | null | undefined) => (text && /^[-*+](?:[ \t\n]|$)/.test(text) ? text[0]! : null);
    const neighbour = (i: number, step: number): string | null => {
      for (let n = i + step; n >= 0 && n < texts.length; n += step) if (texts[n] !== null) return changed[n]!.type.name === "bullet_list" ? bulletOf(texts[n]) : null;
      const outside = step < 0 ? prefix - 1 : nodes.length - suffix;
      const block = step < 0 ? this.read.blocks[outside] : this.read.blocks[this.read.blocks.length - suffix];
      if (outside < 0 || outside >= nodes.length || !block || block.node.type.name !== "bullet_list") return null;
      return bulletOf(this.read.source.slice(block.from, block.to));
    };
    texts.forEach((text, i) => {
      if (text === null || kept[i] !== null || changed[i]!.type.name !== "bullet_list") return;
      const own = bulletOf(text);
      const near = [neighbour(i, -1), neighbour(i, 1)];
      if (!own || !near.includes(own)) return;
      const next = ["-", "*", "+"].find((b) => !near.includes(b))!;
      texts[i] = text.replace(/^([ \t>]*)[-*+](?=[ \t]|$)/gm, `$1${next}`);
    });
  }

  /** The gaps around the written blocks: kept where the file had them, else one blank line. */
  private spacing(
    keptIndex: (number | null)[], nodes: ProseNode[], between: Block[], start: number, end: number, prefix: number, suffix: number, cleared: boolean,
  ): string[] {
    const outsideBefore = prefix > 0 ? this.read.blocks[prefix - 1]!.node : null;
    const source = this.read.source;
    const k = between.length;
    const m = keptIndex.length;
    const atStart = prefix === 0;
    const atEnd = suffix === 0;
    const readGap = (j: number) => source.slice(j === 0 ? start : between[j - 1]!.to, j === k ? end : between[j]!.from);
    const plain = (i: number) => (i === 0 && atStart ? "" : i === m && atEnd ? "\n" : "\n\n");
    const gaps: string[] = new Array(m + 1);
    const taken = new Set<number>();
    const allBlank = this.read.blocks.length === 0 || source.trim() === "" || cleared;
    const order = [m, ...Array.from({ length: m }, (_, i) => i)];
    for (const i of order) {
      const left = i === 0 ? -1 : keptIndex[i - 1];
      const right = i === m ? k : keptIndex[i];
      if (!allBlank && left !== null && left !== undefined && right !== null && right !== undefined && right === left + 1) {
        gaps[i] = readGap(right);
        taken.add(right);
        continue;
      }
      if (allBlank) {
        gaps[i] = plain(i);
        continue;
      }
      let candidate: number | null = null;
      if (i === 0 && atStart) candidate = 0;
      else if (i === m) candidate = k;
      else if (left !== null && left !== undefined && left >= 0) candidate = left + 1;
      else if (right !== null && right !== undefined && right < k) candidate = right;
      else if (m === k) candidate = i;
      if (candidate === null || taken.has(candidate)) {
        gaps[i] = plain(i);
        continue;
      }
      const gap = readGap(candidate);
      const fileStart = i === 0 && atStart;
      const fileEnd = i === m && atEnd;
      const whole = fileStart ? /^[ \t\n]*$/.test(gap) && (gap === "" || gap.endsWith("\n")) : GAP_WHOLE.test(gap) && gap.startsWith("\n") && !/[ \t]$/.test(gap);
      const before = i === 0 ? outsideBefore : nodes[i - 1];
      const next = i < m ? nodes[i] : suffix > 0 ? this.read.blocks[this.read.blocks.length - suffix]!.node : null;
      const ownLine = before !== undefined && before !== null &&
        (["heading", "code_block", "hr"].includes(before.type.name) || (before.type.name === "footnote_def" && next?.type.name === "footnote_def"));
      // An ATX heading after the gap interrupts a paragraph, so one line break keeps them apart too.
      const after = right !== null && right !== undefined ? (right < k ? between[right] : this.read.blocks[this.read.blocks.length - suffix]) : undefined;
      const headingAfter = after !== undefined && after.node.type.name === "heading" && /^ {0,3}#{1,6}(?:[ \t]|$)/.test(source.slice(after.from, after.to));
      const separates = /\n[ \t]*\n/.test(gap) || fileStart || fileEnd || ownLine || headingAfter;
      // A file that did not end with a line break keeps its end as it was.
      if ((whole && separates) || (fileEnd && gap === "")) {
        gaps[i] = gap;
        taken.add(candidate);
      } else gaps[i] = plain(i);
    }
    // A kept block keeps its own indentation, which the file wrote at the end of the gap before it.
    for (let i = 0; i <= m; i++) {
      const right = i === m ? (atEnd ? null : k) : keptIndex[i];
      if (right === null || right === undefined) continue;
      const indent = /[ \t]*$/.exec(readGap(right))![0];
      if (indent && !gaps[i]!.endsWith(indent)) gaps[i] = gaps[i]!.replace(/[ \t]*$/, indent);
    }
    return gaps;
  }
}

/**
 * The rebuilt document with the blank paragraphs of `before` put back where
 * the rebuild cannot have meant to remove them (they may not be written yet).
 */
export function keepBlankParagraphs(before: ProseNode, rebuilt: ProseNode): ProseNode {
  const old: ProseNode[] = [];
  before.forEach((n) => old.push(n));
  const blank = old.filter(isBlankParagraph).length;
  if (blank === 0 || blank === old.length) return rebuilt;
  const fresh: ProseNode[] = [];
  rebuilt.forEach((n) => fresh.push(n));
  const front: ProseNode[] = [];
  let i = 0;
  let j = 0;
  while (i < old.length) {
    if (j < fresh.length && same(old[i]!, fresh[j]!)) {
      front.push(fresh[j++]!);
      i++;
    } else if (isBlankParagraph(old[i]!)) front.push(old[i++]!);
    else break;
  }
  const back: ProseNode[] = [];
  let x = old.length - 1;
  let y = fresh.length - 1;
  while (x >= i) {
    if (y >= j && same(old[x]!, fresh[y]!)) {
      back.push(fresh[y--]!);
      x--;
    } else if (isBlankParagraph(old[x]!)) back.push(old[x--]!);
    else break;
  }
  const middle = fresh.slice(j, y + 1);
  return rebuilt.type.create(rebuilt.attrs, [...front, ...middle, ...back.reverse()]);
}

export type { Root, RootContent };
