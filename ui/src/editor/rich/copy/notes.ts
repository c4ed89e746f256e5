/**
 * Footnotes in a copy: which labels the copied content cites, numbered in the
 * order first met, and the bracketed form the Markdown targets that read no
 * footnote take (each reference replaced by its definition in parentheses).
 */
import { Fragment, type Node as ProseNode } from "@milkdown/kit/prose/model";
import { sameLabel } from "../notes/footnotes";
import type { RichContext } from "./context";

/** The footnotes a copy cites: each label once, numbered in the order first met. */
export class Notes {
  readonly numbers = new Map<string, number>();
  readonly order: string[] = [];
  constructor(private readonly context: RichContext) {}

  defined(label: string): boolean {
    return this.context.footnote(label) !== null;
  }

  /** The number of a cited, defined label (numbering it when new), or null when nothing defines it. */
  cite(label: string): number | null {
    const key = sameLabel(label);
    const known = this.numbers.get(key);
    if (known !== undefined) return known;
    if (!this.defined(label)) return null;
    this.order.push(label);
    this.numbers.set(key, this.order.length);
    return this.order.length;
  }

  cited(label: string): boolean {
    return this.numbers.has(sameLabel(label));
  }
}

/** Every footnote reference of a fragment, in order. */
export function referencesIn(fragment: Fragment): string[] {
  const labels: string[] = [];
  // A plain walk in document order: no positions are wanted, and text holds no references.
  const walk = (content: Fragment) => {
    for (let i = 0, count = content.childCount; i < count; i++) {
      const node = content.child(i);
      if (node.isText) continue;
      if (isReference(node)) labels.push(String(node.attrs.label));
      if (node.childCount > 0) walk(node.content);
    }
  };
  walk(fragment);
  return labels;
}


const isDefinition = (node: ProseNode) => node.type.name === "footnote_def" || node.type.name === "footnote_definition";
const isReference = (node: ProseNode) => node.type.name === "footnote_ref" || node.type.name === "footnote_reference";

/**
 * The content with every reference to a defined note replaced by " (" + its
 * definition + ")", carrying the reference's marks; a definition block whose
 * note was cited is left out, one copied on its own becomes a paragraph.
 */
export function bracketNotes(content: Fragment, context: RichContext): Fragment {
  const cited = new Set<string>();
  const inline = (fragment: Fragment): Fragment => {
    const nodes: ProseNode[] = [];
    fragment.forEach((node) => {
      if (!isReference(node)) {
        nodes.push(node);
        return;
      }
      const label = String(node.attrs.label);
      const definition = context.footnote(label);
      if (definition === null) {
        nodes.push(node);
        return;
      }
      cited.add(sameLabel(label));
      const schema = node.type.schema;
      const marked = (n: ProseNode) => n.mark(n.marks.reduce((set, mark) => mark.addToSet(set), node.marks));
      nodes.push(schema.text(" (", node.marks));
      if (typeof definition === "string") {
        if (definition !== "") nodes.push(schema.text(definition, node.marks));
      } else definition.forEach((n) => nodes.push(marked(n)));
      nodes.push(schema.text(")", node.marks));
    });
    return Fragment.fromArray(nodes);
  };
  const walk = (fragment: Fragment): Fragment => {
    const nodes: ProseNode[] = [];
    fragment.forEach((node) => {
      if (node.isInline) nodes.push(...inlineNodes(inline(Fragment.from(node))));
      else if (node.inlineContent) nodes.push(node.copy(inline(node.content)));
      else nodes.push(node.copy(walk(node.content)));
    });
    return Fragment.fromArray(nodes);
  };
  const bracketed = walk(content);
  const out: ProseNode[] = [];
  bracketed.forEach((node) => {
    if (!isDefinition(node)) {
      out.push(node);
      return;
    }
    if (cited.has(sameLabel(String(node.attrs.label)))) return;
    const paragraph = node.type.schema.nodes.paragraph!;
    if (node.type.name === "footnote_def") out.push(paragraph.create(null, node.content));
    else node.forEach((child) => out.push(child));
  });
  return Fragment.fromArray(out);
}

function inlineNodes(fragment: Fragment): ProseNode[] {
  const nodes: ProseNode[] = [];
  fragment.forEach((node) => nodes.push(node));
  return nodes;
}
