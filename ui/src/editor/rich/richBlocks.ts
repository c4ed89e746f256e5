/**
 * The rich blocks of one writing view, plugged into its editor: tables with
 * their layout and commands, pictures, formulas, diagrams, coloured code,
 * footnotes, alerts, tasks, the table of contents and highlights. Each keeps
 * the file's text as written; this file only puts their views, plug-ins,
 * input rules and keys together for the controller.
 */
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import { $inputRule, $prose, $view } from "@milkdown/kit/utils";
import { blockquoteSchema, htmlSchema, imageSchema, listItemSchema } from "@milkdown/kit/preset/commonmark";
import { tableSchema } from "@milkdown/kit/preset/gfm";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { registerRenderer } from "./rendered";
import { mathInlineSchema } from "./inline";
import { TableLayout, htmlView } from "./tables/layout";
import { cellBreak, inCell, keepTableAlign, pasteCells, tableTab } from "./tables/commands";
import { looksLikeTsv, sliceGrid, tsvGrid } from "./tables/grid";
import { ImageView, soloImages } from "./images/view";
import { forgetPictures } from "./images/drawn";
import { pasteImages } from "./images/insert";
import { MathInlineView, mathBlock } from "./math/view";
import { insertMath, mathBlockInputRule, mathBlockOnEnter, mathCleanup, mathInputRule, mathKey } from "./math/editing";
import { diagramBlock } from "./diagrams/diagrams";
import { codeHighlight } from "./code/highlight";
import { codeBlockAt, indentCode, leaveCode, newlineInCode } from "./code/keys";
import { footnoteFollowUp, footnoteInputRule, footnoteKey, footnotes } from "./notes/footnotes";
import { BlockquoteView, alertOnEnter } from "./notes/alerts";
import { ListItemView } from "./notes/tasks";
import { tocBlock, tocOnEnter, tocWatch } from "./notes/toc";
import { highlightInputRule } from "./notes/highlight";

registerRenderer(mathBlock);
registerRenderer(tocBlock);
registerRenderer(diagramBlock);

/** What the rich blocks need of the view they live in. */
export interface RichHost {
  /** The open document's id, which the engine's picture requests name. */
  documentId(): string;
  /** A failure of something the writer did (a paste over the cell limit, a picture too large). */
  report(error: unknown): void;
  /** What a paste that holds no picture becomes; without one, grids still paste as tables. */
  paste?(view: EditorView, event: ClipboardEvent): boolean;
}

export const richPasteKey = new PluginKey("kavelu-rich-paste");

type Command = (state: EditorView["state"], dispatch?: EditorView["dispatch"]) => boolean;

/** One writing view's rich blocks. */
export class RichBlocks {
  /** The view's table layout: automatic widths follow the writer's setting. */
  readonly layout = new TableLayout(true);
  readonly plugins: MilkdownPlugin[];

  constructor(private readonly host: RichHost) {
    const layout = this.layout;
    this.plugins = [
      $view(tableSchema.node, () => (node, view) => layout.create(node, view)),
      $view(htmlSchema.node, () => htmlView),
      $view(imageSchema.node, () => (node) => new ImageView(node, () => host.documentId())),
      $view(mathInlineSchema.node, () => (node, view, getPos) => new MathInlineView(node, view, getPos)),
      $view(blockquoteSchema.node, () => (node) => new BlockquoteView(node)),
      $view(listItemSchema.node, () => (node, view, getPos) => new ListItemView(node, view, getPos)),
      $prose(() => keepTableAlign()),
      $prose(() => soloImages()),
      $prose(() => codeHighlight()),
      $prose(() => footnotes()),
      $prose(() => footnoteFollowUp()),
      $prose(() => mathCleanup()),
      $prose(() => tocWatch()),
      $prose(() => this.pastePlugin()),
      $inputRule(() => mathInputRule()),
      $inputRule(() => mathBlockInputRule()),
      $inputRule(() => footnoteInputRule()),
      $inputRule(() => highlightInputRule()),
    ].flat();
  }

  /** Pictures on the clipboard, and grids pasted as tables. */
  private pastePlugin(): Plugin {
    return new Plugin({
      key: richPasteKey,
      props: {
        handlePaste: (view, event, slice) => {
          if (pasteImages(view, event, this.host.documentId(), (error) => this.host.report(error))) return true;
          if (this.host.paste) return this.host.paste(view, event);
          const grid = inCell(view.state) ? sliceGrid(slice) : null;
          const text = event.clipboardData?.getData("text/plain") ?? "";
          const tsv = !grid && looksLikeTsv(text) ? tsvGrid(view.state.schema, text) : null;
          if (!grid && !tsv) return false;
          return this.run(view, pasteCells((grid ?? tsv)!));
        },
      },
    });
  }

  /** Runs a command on the view; a refusal with a message is reported and the key is still taken. */
  run(view: EditorView, command: Command): boolean {
    try {
      return command(view.state, (tr) => view.dispatch(tr));
    } catch (error) {
      this.host.report(error);
      return true;
    }
  }

  /** The keys of the rich blocks, in order; the first that acts takes the key. */
  key(view: EditorView, event: KeyboardEvent): boolean {
    if (mathKey(view, event) || footnoteKey(view, event)) return true;
    const command = event.ctrlKey || event.metaKey;
    const plain = !command && !event.altKey && !event.shiftKey;
    const shiftOnly = event.shiftKey && !command && !event.altKey;
    const state = view.state;
    if (event.key === "Tab" && !command && !event.altKey) {
      if (inCell(state)) return this.run(view, tableTab(event.shiftKey));
      if (codeBlockAt(state)) return this.run(view, indentCode(event.shiftKey));
      return false;
    }
    if (event.key !== "Enter") return false;
    if (shiftOnly) return this.run(view, cellBreak);
    if (codeBlockAt(state)) {
      if (plain) return this.run(view, newlineInCode);
      if (command && !event.altKey && !event.shiftKey) return this.run(view, leaveCode);
      return false;
    }
    if (!plain) return false;
    return this.run(view, mathBlockOnEnter) || this.run(view, tocOnEnter) || this.run(view, alertOnEnter);
  }

  /** The format bar's formula. */
  insertMath(view: EditorView): boolean {
    return this.run(view, insertMath);
  }

  setTableAutoWidth(on: boolean): void {
    this.layout.setAuto(on);
  }

  /** The view is gone: its layout stops and the document's pictures are let go. */
  destroy(documentId: string): void {
    this.layout.destroy();
    forgetPictures(documentId);
  }
}
