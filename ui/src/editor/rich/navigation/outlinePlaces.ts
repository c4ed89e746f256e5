/**
 * Where the rows of the document's outline stand in the writing view: the
 * position of the heading each row stands for, and the row the caret is
 * under, each kept until what it was read from changes (the outline, the
 * view's document, the source map, the caret), as the rail asks on every
 * change.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { WritingHost } from "../host";
import type { MarkdownProjection } from "../projection";
import { outlineTargets, rowAt, writingHeadings, type MappedBlock, type OutlineEntry } from "./outline";

export class OutlinePlaces {
  private targetCache: { doc: ProseNode; outline: readonly OutlineEntry[]; map: MarkdownProjection | null; targets: (number | null)[] } | null = null;
  private rowCache: { targets: (number | null)[]; caret: number; row: number } | null = null;

  constructor(private readonly host: Pick<WritingHost, "view" | "session" | "sourceMap">) {}

  /** The position of the heading each row of `outline` stands for, null for a row that has none. */
  targets(outline: readonly OutlineEntry[]): (number | null)[] {
    const doc = this.host.view.state.doc;
    const map = this.host.sourceMap();
    const cached = this.targetCache;
    if (cached && cached.doc === doc && cached.outline === outline && cached.map === map) return cached.targets;
    const targets = outlineTargets(outline, writingHeadings(doc), this.mappedBlocks(map));
    this.targetCache = { doc, outline, map, targets };
    return targets;
  }

  /** The row of `outline` the caret is under, −1 above the first. */
  row(outline: readonly OutlineEntry[]): number {
    const targets = this.targets(outline);
    const caret = this.host.view.state.selection.head;
    const cached = this.rowCache;
    if (cached && cached.targets === targets && cached.caret === caret) return cached.row;
    const row = rowAt(targets, caret);
    this.rowCache = { targets, caret, row };
    return row;
  }

  /** The top-level blocks' stretches of the file and their positions, while the projection is current and has as many blocks as the view. */
  private mappedBlocks(map: MarkdownProjection | null): MappedBlock[] | null {
    const doc = this.host.view.state.doc;
    if (!map || map.blocks.length !== doc.childCount) return null;
    const offset = this.host.session.offset;
    const out: MappedBlock[] = [];
    let position = 0;
    map.blocks.forEach((block, i) => {
      out.push({ from: block.from + offset, to: block.to + offset, position });
      position += doc.child(i).nodeSize;
    });
    return out;
  }
}
