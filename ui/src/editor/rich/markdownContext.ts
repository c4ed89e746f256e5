/**
 * The Markdown side of a writing editor: its schema, the plain reader, the
 * reader's tree transforms, the tree-to-document step and back, and the
 * writer with its shared settings. The projection and the writer of single
 * blocks work through this and never touch the live view.
 */
import { remarkCtx, remarkStringifyOptionsCtx, schemaCtx } from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import type { Node as ProseNode, Schema } from "@milkdown/kit/prose/model";
import { ParserState, type MarkdownNode } from "@milkdown/kit/transformer";
import type { Root } from "mdast";
import type { Options } from "remark-stringify";
import { blockContainerTypes } from "@milkdown/kit/preset/commonmark";
import { parseWithCommonBlocks } from "./commonBlocks";
import { DEFAULT_CONTAINERS, transformTree } from "./readerTransforms";
import { documentTree } from "./treeWriter";

export interface MarkdownContext {
  schema: Schema;
  /** The plain reader: CommonMark with GFM, positions kept, no transforms. */
  parse(text: string): Root;
  /** The flow containers whose HTML children the transforms turn into paragraphs. */
  containers(): ReadonlySet<string>;
  /** The editor's tree transforms, run on a copy of the tree (which is left as read); `text` is what the tree was read from. */
  transform(tree: Root, text: string): Root;
  /** The editor document a transformed tree says, or null. */
  toDoc(tree: Root): ProseNode | null;
  /** The tree a document (or one block wrapped in a document) writes as. */
  toTree(doc: ProseNode): Root;
  /** Writes a tree with the shared settings. */
  stringify(tree: Root): string;
  /** The writer's settings object, patched for one call at a time. */
  readonly options: Options;
}

/** A schema kind as the tree reader sees it. */
interface Kind {
  spec: { parseMarkdown: { match(node: MarkdownNode): boolean; runner(state: ParserState, node: MarkdownNode, kind: never): void } };
}

const PHRASING = new Set(["paragraph", "heading", "tableCell", "link", "linkReference", "emphasis", "strong", "delete", "footnote"]);

/** The flow containers the editor registered (read for every reading, as plug-ins may add theirs late); phrasing ones never count. */
function containers(ctx: Ctx): ReadonlySet<string> {
  if (!ctx.isInjected(blockContainerTypes.key)) return DEFAULT_CONTAINERS;
  return new Set(ctx.get(blockContainerTypes.key).filter((type) => !PHRASING.has(type)));
}

/**
 * The kinds that may read a tree node of each type, in the schema's order.
 * Nearly every kind's test looks at the node's type alone, so for one type
 * most of them are known to say no, and the first that says yes by the type
 * alone is the last one worth asking. Each test is tried once per type on a
 * node that notes what is read of it: a test that reads nothing but the type
 * gives the same answer for every node of that type (the tests are plain
 * predicates); one that reads more, or fails on the bare node, stays in the
 * list and is asked for every node, as before.
 */
function readerKinds(kinds: Kind[]): (type: string) => Kind[] {
  const lists = new Map<string, Kind[]>();
  return (type) => {
    let list = lists.get(type);
    if (list) return list;
    list = [];
    for (const kind of kinds) {
      let more = false;
      const probe = new Proxy({ type }, {
        get: (target, key) => (key === "type" ? target.type : ((more = true), undefined)),
        has: () => ((more = true), false),
        ownKeys: () => ((more = true), ["type"]),
        getOwnPropertyDescriptor: (target, key) => ((more ||= key !== "type"), Reflect.getOwnPropertyDescriptor(target, key)),
      });
      let yes = false;
      try {
        yes = Boolean(kind.spec.parseMarkdown.match(probe as MarkdownNode));
      } catch {
        more = true;
      }
      if (more || yes) list.push(kind);
      if (yes && !more) break;
    }
    lists.set(type, list);
    return list;
  };
}

/** The tree-to-document step of `schema`: the editor document a transformed tree says, or null. */
export function documentReader(schema: Schema): (tree: Root) => ProseNode | null {
  const kindsFor = readerKinds(Object.values({ ...schema.nodes, ...schema.marks }) as unknown as Kind[]);
  return (tree) => {
    try {
      const state = new ParserState(schema);
      // The state's own reading looks for each node's kind in a list of the schema's kinds it
      // makes anew for every node: the list is made once here, and every node, at any depth,
      // is read through this one (the kinds' readers call `next` for their children).
      state.next = (nodes = []) => {
        for (const node of [nodes].flat()) {
          const kind = kindsFor(node.type).find((k) => k.spec.parseMarkdown.match(node));
          if (!kind) throw new Error(`no kind reads a ${node.type} node`);
          kind.spec.parseMarkdown.runner(state, node, kind as never);
        }
        return state;
      };
      const doc = state.next(tree as never).toDoc();
      return doc ?? null;
    } catch {
      return null;
    }
  };
}

/** The Markdown context of a built editor. */
export function markdownContext(ctx: Ctx): MarkdownContext {
  const schema = ctx.get(schemaCtx);
  const remark = ctx.get(remarkCtx);
  const options = ctx.get(remarkStringifyOptionsCtx) as Options;
  return {
    schema,
    options,
    // The common blocks are read without the library, into the tree it gives.
    parse: (text) => parseWithCommonBlocks(text, (part) => remark.parse(part) as Root),
    containers: () => containers(ctx),
    // The five transforms the editor's presets give its reader, in one walk: a plug-in that
    // brings a transform of its own has it added there.
    transform: (tree, text) => transformTree(tree, text, containers(ctx)),
    toDoc: documentReader(schema),
    toTree(doc) {
      return documentTree(schema, doc);
    },
    stringify: (tree) => remark.stringify(tree as never) as string,
  };
}
