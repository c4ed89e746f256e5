/**
 * The Markdown side of a writing editor: its schema, the plain reader, the
 * reader's tree transforms, the tree-to-document step and back, and the
 * writer with its shared settings. The projection and the writer of single
 * blocks work through this and never touch the live view.
 */
import { Editor, remarkCtx, remarkStringifyOptionsCtx, rootCtx, schemaCtx, defaultValueCtx } from "@milkdown/kit/core";
import type { Ctx, MilkdownPlugin } from "@milkdown/kit/ctx";
import { gfm, keepTableAlignPlugin } from "@milkdown/kit/preset/gfm";
import {
  blockquoteKeymap, bulletListKeymap, codeBlockKeymap, headingKeymap, inlineCodeKeymap, orderedListKeymap, paragraphKeymap,
} from "@milkdown/kit/preset/commonmark";
import { history } from "@milkdown/kit/plugin/history";
import type { Node as ProseNode, Schema } from "@milkdown/kit/prose/model";
import { ParserState, SerializerState } from "@milkdown/kit/transformer";
import type { Root } from "mdast";
import type { Options } from "remark-stringify";
import { cjkStrikethrough, dashBullets, kaveluCommonmark } from "./schema";
import { rawSyntax } from "./raw";
import { renderedViews } from "./rendered";
import { blockAids } from "./blocks/aids";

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

/** The GFM preset without its table-alignment keeper (the writing view keeps alignments its own way). */
const gfmPlugins: MilkdownPlugin[] = gfm.flat().filter((plugin) => !([keepTableAlignPlugin].flat() as unknown[]).includes(plugin));

/**
 * The preset's keys for headings, plain text, quote, code block, the two
 * lists and inline code are taken off (the commands stay), so the command
 * list owns those keys and a shortcut the writer chooses replaces the shipped
 * one. Bold, italic and the keys inside lists stay the preset's.
 */
export function releasePresetKeys(ctx: Ctx): void {
  const release = <K extends string>(keymap: { key: unknown }, names: readonly K[]) => {
    ctx.update(keymap.key as never, (prev: Record<K, { shortcuts: string | string[]; priority?: number }>) => {
      const next = { ...prev };
      for (const name of names) next[name] = { ...prev[name], shortcuts: [] };
      return next;
    });
  };
  release(headingKeymap, ["TurnIntoH1", "TurnIntoH2", "TurnIntoH3", "TurnIntoH4", "TurnIntoH5", "TurnIntoH6"]);
  release(paragraphKeymap, ["TurnIntoText"]);
  release(blockquoteKeymap, ["WrapInBlockquote"]);
  release(codeBlockKeymap, ["CreateCodeBlock"]);
  release(bulletListKeymap, ["WrapInBulletList"]);
  release(orderedListKeymap, ["WrapInOrderedList"]);
  release(inlineCodeKeymap, ["ToggleInlineCode"]);
}

/** Builds a writing editor into `root`, empty; the caller fills it from the source. */
export async function buildEditor(options: { root: HTMLElement; extra?: MilkdownPlugin[]; configure?(ctx: Ctx): void }): Promise<Editor> {
  return Editor.make()
    .config((ctx) => {
      ctx.set(rootCtx, options.root);
      ctx.set(defaultValueCtx, "");
      dashBullets(ctx);
      releasePresetKeys(ctx);
      options.configure?.(ctx);
    })
    .use(kaveluCommonmark)
    .use(gfmPlugins)
    .use(cjkStrikethrough)
    .use(rawSyntax)
    .use(renderedViews)
    .use(blockAids)
    .use(history)
    .use(options.extra ?? [])
    .create();
}
