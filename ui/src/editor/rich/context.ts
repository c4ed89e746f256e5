/**
 * Builds a writing editor: the writing view's CommonMark and GFM plug-ins in
 * their order, the raw syntax, the drawn blocks, the block aids and the
 * history, with the preset keys the command list owns taken off. Its Markdown
 * side (`markdownContext`) is read once the editor is built.
 */
import { Editor, rootCtx, defaultValueCtx } from "@milkdown/kit/core";
import type { Ctx, MilkdownPlugin } from "@milkdown/kit/ctx";
import {
  blockquoteKeymap, bulletListKeymap, codeBlockKeymap, headingKeymap, inlineCodeKeymap, orderedListKeymap, paragraphKeymap,
} from "@milkdown/kit/preset/commonmark";
import { history } from "@milkdown/kit/plugin/history";
import { cjkStrikethrough, dashBullets } from "./schema";
import { rawSyntax } from "./raw";
import { renderedViews } from "./rendered";
import { blockAids } from "./blocks/aids";
import { gfmPlugins, kaveluCommonmark } from "./pieceSchema";

export { markdownContext, type MarkdownContext } from "./markdownContext";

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
