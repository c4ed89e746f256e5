/**
 * The editor document's Markdown tree, made as the editor's own serializer
 * state makes it, with the same methods for the schema's writers to call and
 * the very same tree out, node for node and key for key. The editor's state
 * copies as it goes: it lists the schema's kinds anew for every node and
 * mark, rebuilds a node's children one array per child when it merges
 * neighbouring marks, and sorts a copy of every text's marks; a long
 * document's tree cost the page most of a second. Here the kinds are listed
 * once, children are merged into one array and a node without marks skips
 * the ordering.
 */
import type { Fragment, Mark, Node as ProseNode, Schema } from "@milkdown/kit/prose/model";
import type { Root } from "mdast";

type Props = Record<string, unknown>;

/** A Markdown tree node as it is built: a plain object, as the writers make them. */
interface TreeNode {
  type: string;
  children?: TreeNode[];
  value?: string;
  isMark?: boolean;
  [key: string]: unknown;
}

class Element {
  constructor(
    readonly type: string,
    public children: TreeNode[] | undefined,
    readonly value: string | undefined,
    readonly props: Props = {},
  ) {}

  push(node: TreeNode, ...rest: TreeNode[]): void {
    if (!this.children) this.children = [];
    this.children.push(node, ...rest);
  }

  pop(): TreeNode | undefined {
    return this.children?.pop();
  }
}

/** A schema kind as the writer sees it. */
interface Kind {
  spec: { toMarkdown: { match(value: unknown): boolean; runner(state: TreeWriter, value: never, node?: never): unknown } };
}

const isFragment = (value: object) => Object.prototype.hasOwnProperty.call(value, "size");

/** Neighbouring marks of one kind and the same settings, merged into one node, as the editor's writer merges them. */
function mergeChildren(node: TreeNode): TreeNode {
  const { children } = node;
  if (!children) return node;
  const merged: TreeNode[] = children.length > 0 ? [children[0]!] : [];
  for (let i = 1; i < children.length; i++) {
    const child = children[i]!;
    const last = merged[merged.length - 1]!;
    if (last.isMark && child.isMark && child.type === last.type && child.children && last.children) {
      const { children: currChildren, ...currRest } = child;
      const { children: prevChildren, ...prevRest } = last;
      if (JSON.stringify(currRest) === JSON.stringify(prevRest)) {
        merged[merged.length - 1] = mergeChildren({ ...prevRest, children: [...prevChildren!, ...currChildren!] } as TreeNode);
        continue;
      }
    }
    merged.push(child);
  }
  node.children = merged;
  return node;
}

export class TreeWriter {
  readonly elements: Element[] = [];
  private openMarks: { mark: Mark; spanning: boolean }[] = [];
  private readonly kinds: Kind[];

  constructor(readonly schema: Schema) {
    this.kinds = Object.values({ ...schema.nodes, ...schema.marks }) as unknown as Kind[];
  }

  size = (): number => this.elements.length;
  top = (): Element | undefined => this.elements[this.elements.length - 1];
  push = (node: TreeNode): void => this.top()?.push(node);
  open = (element: Element): void => void this.elements.push(element);
  close = (): Element => {
    const element = this.elements.pop();
    if (!element) throw new Error("Stack over flow, cannot pop on an empty stack.");
    return element;
  };

  private kindOf(value: ProseNode | Mark): Kind {
    for (const kind of this.kinds) if (kind.spec.toMarkdown.match(value)) return kind;
    throw new Error(`Cannot match target serializer for node: ${value.type.name}.`);
  }

  private orderMarks(marks: readonly Mark[]): readonly Mark[] {
    if (marks.length === 0) return marks;
    const priority = (mark: Mark) => (mark.type.spec as { priority?: number }).priority ?? 50;
    const rest = [...marks].sort((a, b) => priority(a) - priority(b));
    const continuing: Mark[] = [];
    for (const { mark } of this.openMarks) {
      const index = rest.findIndex((x) => x.eq(mark));
      if (index >= 0) continuing.push(...rest.splice(index, 1));
    }
    return continuing.concat(rest);
  }

  private closeEndedMarks(next: ProseNode | undefined): void {
    if (this.openMarks.length === 0) return;
    const nextMarks = next?.marks;
    let keep = 0;
    while (keep < this.openMarks.length) {
      const { mark, spanning } = this.openMarks[keep]!;
      if (spanning && nextMarks?.some((x) => x.eq(mark))) keep++;
      else break;
    }
    for (let i = this.openMarks.length - 1; i >= keep; i--) this.endMark(this.openMarks[i]!.mark);
  }

  private runNode(node: ProseNode, next: ProseNode | undefined): void {
    const marks = this.orderMarks(node.marks);
    if (marks.every((mark) => !this.kindOf(mark).spec.toMarkdown.runner(this, mark as never, node as never))) {
      this.kindOf(node).spec.toMarkdown.runner(this, node as never);
    }
    this.closeEndedMarks(next);
  }

  private addNodeAndPush(type: string, children?: TreeNode[], value?: string, props: Props = {}): TreeNode {
    const node: TreeNode = { ...props, type };
    if (children) node.children = children;
    if (value) node.value = value;
    mergeChildren(node);
    this.push(node);
    return node;
  }

  /** Moves the spaces at the ends of a mark's text out beside it. */
  private moveSpaces(element: Element): TreeNode {
    let startSpaces = "";
    let endSpaces = "";
    const children = element.children;
    if (children) {
      const first = children[0];
      const last = children[children.length - 1];
      if (last && last.type === "text" && last.value!.endsWith(" ")) {
        const text = last.value!;
        const trimmed = text.trimEnd();
        endSpaces = text.slice(trimmed.length);
        last.value = trimmed;
      }
      if (first && first.type === "text" && first.value!.startsWith(" ")) {
        const text = first.value!;
        const trimmed = text.trimStart();
        startSpaces = text.slice(0, text.length - trimmed.length);
        first.value = trimmed;
      }
    }
    if (startSpaces.length) this.addNodeAndPush("text", undefined, startSpaces);
    const result = this.addNodeAndPush(element.type, element.children, element.value, element.props);
    if (endSpaces.length) this.addNodeAndPush("text", undefined, endSpaces);
    return result;
  }

  private closeNodeAndPush(trim = false): TreeNode {
    const element = this.close();
    if (trim) return this.moveSpaces(element);
    return this.addNodeAndPush(element.type, element.children, element.value, element.props);
  }

  private endMark(mark: Mark): void {
    let index = -1;
    for (let i = this.openMarks.length - 1; i >= 0; i--) {
      if (this.openMarks[i]!.mark.eq(mark)) {
        index = i;
        break;
      }
    }
    if (index < 0) return;
    this.openMarks.splice(index, 1);
    this.closeNodeAndPush(true);
  }

  openNode = (type: string, value?: string, props?: Props): this => {
    this.open(new Element(type, undefined, value, props));
    return this;
  };

  closeNode = (): this => {
    this.closeNodeAndPush();
    return this;
  };

  addNode = (type: string, children?: TreeNode[], value?: string, props?: Props): this => {
    this.addNodeAndPush(type, children, value, props);
    return this;
  };

  withMark = (mark: Mark, type: string, value?: string, props?: Props): this => {
    if (this.openMarks.some((x) => x.mark.eq(mark))) return this;
    this.openMarks.push({ mark, spanning: value == null });
    return this.openNode(type, value, { ...props, isMark: true });
  };

  closeMark = (mark: Mark): this => {
    this.endMark(mark);
    return this;
  };

  next = (nodes: ProseNode | Fragment): this => {
    if (isFragment(nodes)) {
      const fragment = nodes as Fragment;
      fragment.forEach((node, _offset, index) => this.runNode(node, fragment.maybeChild(index + 1) ?? undefined));
      return this;
    }
    this.runNode(nodes as ProseNode, undefined);
    return this;
  };

  build = (): Root => {
    let doc: TreeNode;
    do doc = this.closeNodeAndPush();
    while (this.size());
    if (!doc.children) doc.children = [];
    return doc as unknown as Root;
  };

  run = (doc: ProseNode): this => {
    this.openMarks = [];
    this.next(doc);
    return this;
  };
}

/** The Markdown tree `doc` writes as. */
export function documentTree(schema: Schema, doc: ProseNode): Root {
  return new TreeWriter(schema).run(doc).build();
}
