/**
 * The writing editor's schema without an editor: the plug-ins that give the
 * editor its nodes and marks, in the editor's order, and a schema built from
 * their specs the way the editor's own schema step builds it. The reading
 * workers, which have no document to mount a view on, build a long
 * document's pieces in this schema; the page takes them over as JSON into the
 * live editor's schema, so nothing of this schema's identity leaves a worker.
 */
import { marksCtx, nodesCtx, remarkStringifyOptionsCtx } from "@milkdown/kit/core";
import { Clock, Container, Ctx, type MilkdownPlugin } from "@milkdown/kit/ctx";
import { gfm, keepTableAlignPlugin } from "@milkdown/kit/preset/gfm";
import { commonmark, remarkPreserveEmptyLinePlugin, syncHeadingIdPlugin, syncListOrderPlugin } from "@milkdown/kit/preset/commonmark";
import { Schema } from "@milkdown/kit/prose/model";
import type { MarkSchema, NodeSchema } from "@milkdown/kit/transformer";
import { listOrder } from "./blocks/listOrder";
import { rawSyntax } from "./raw";
import { cjkEmphasis, cjkStrikethrough, codeBlockMeta, dashBullets } from "./schema";

/**
 * The writing view's CommonMark plug-ins: the preset without its heading-id
 * keeper and its own empty-line plug-in (which writes `<br />` into every
 * empty table cell), with the document model's own parts.
 */
export const kaveluCommonmark: MilkdownPlugin[] = [
  ...commonmark.flat().filter((plugin) => plugin !== syncHeadingIdPlugin && plugin !== syncListOrderPlugin && !([remarkPreserveEmptyLinePlugin].flat() as unknown[]).includes(plugin)),
  listOrder,
  ...codeBlockMeta,
  ...cjkEmphasis,
].flat();

/** The GFM preset without its table-alignment keeper (the writing view keeps alignments its own way). */
export const gfmPlugins: MilkdownPlugin[] = gfm.flat().filter((plugin) => !([keepTableAlignPlugin].flat() as unknown[]).includes(plugin));

/** The plug-in lists that define the editor's nodes and marks, in the order the editor uses them. */
export const schemaPlugins: MilkdownPlugin[] = [...kaveluCommonmark, ...gfmPlugins, ...cjkStrikethrough, ...rawSyntax];

/** A node or mark plug-in: it carries its kind's lookup before it has run. */
function definesKind(plugin: MilkdownPlugin): boolean {
  return typeof (plugin as { type?: unknown }).type === "function";
}

/** What the editor's schema step adds to every spec: its priority on each of its DOM rules. */
function withPriority<T extends NodeSchema | MarkSchema>(spec: T): T {
  return { ...spec, parseDOM: spec.parseDOM?.map((rule) => ({ priority: spec.priority, ...rule })) };
}

/**
 * The editor's schema built from its plug-ins' specs. Every plug-in is set
 * up, so the settings slices the specs read are there (with the writer's
 * settings as the editor configures them: marks take their default markers
 * from them), and only the node and mark plug-ins are run: each adds its spec
 * (a later one of the same name takes the earlier one's place), and none of
 * them waits for the view.
 */
export function headlessSchema(plugins: readonly MilkdownPlugin[] = schemaPlugins): Schema {
  const ctx = new Ctx(new Container(), new Clock());
  ctx.inject(nodesCtx, []).inject(marksCtx, []).inject(remarkStringifyOptionsCtx);
  dashBullets(ctx);
  const runs = plugins.map((plugin) => ({ plugin, run: plugin(ctx) }));
  for (const { plugin, run } of runs) {
    // A kind's run adds its spec before its first wait; its promise is only its clean-up.
    if (definesKind(plugin)) void run();
  }
  const nodes = Object.fromEntries(ctx.get(nodesCtx).map(([name, spec]) => [name, withPriority(spec)]));
  const marks = Object.fromEntries(ctx.get(marksCtx).map(([name, spec]) => [name, withPriority(spec)]));
  return new Schema({ nodes, marks });
}
