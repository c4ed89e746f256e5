/**
 * The Markdown side of a writing editor: its schema, the plain reader, the
 * reader's tree transforms, the tree-to-document step and back, and the
 * writer with its shared settings. The projection and the writer of single
 * blocks work through this and never touch the live view.
 */
import { remarkCtx, remarkStringifyOptionsCtx, schemaCtx } from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import type { Node as ProseNode, Schema } from "@milkdown/kit/prose/model";
import { ParserState, SerializerState } from "@milkdown/kit/transformer";
import type { Root } from "mdast";
import type { Options } from "remark-stringify";

export interface MarkdownContext {
  schema: Schema;
  /** The plain reader: CommonMark with GFM, positions kept, no transforms. */
  parse(text: string): Root;
  /** The editor's tree transforms, run on the tree in place; `text` is what the tree was read from. */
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

/** The Markdown context of a built editor. */
export function markdownContext(ctx: Ctx): MarkdownContext {
  const schema = ctx.get(schemaCtx);
  const remark = ctx.get(remarkCtx);
  const options = ctx.get(remarkStringifyOptionsCtx) as Options;
  return {
    schema,
    options,
    parse: (text) => remark.parse(text) as Root,
    transform: (tree, text) => remark.runSync(tree as never, text) as unknown as Root,
    toDoc(tree) {
      try {
        const doc = new ParserState(schema).next(tree as never).toDoc();
        return doc ?? null;
      } catch {
        return null;
      }
    },
    toTree: (doc) => new SerializerState(schema).run(doc).build() as unknown as Root,
    stringify: (tree) => remark.stringify(tree as never) as string,
  };
}
