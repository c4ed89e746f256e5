/**
 * The version preview's writing view: a read-only writing controller over a
 * shadow document session that holds the version's text, copies the
 * document's name and language and is never dirty, so the version is drawn
 * exactly as the document is (fonts, layout, typography switches). A new
 * version's text goes in as a change to the one shown, so the place being
 * read stays. Loaded with the writing view's code.
 */
import { EditorState } from "@codemirror/state";
import { DocumentSession } from "../../session/documentSession";
import type { DocumentInfo } from "../../session/documentInfo";
import type { Comparison } from "../../services/history";
import type { MarkOptions } from "../historySource";
import { WritingController } from "./controller";
import { historyDecorations, pair } from "./historyMarks";
import { smallestChange } from "./projection";

/** The switches that change how the preview draws text. */
export interface PreviewLook {
  hyphenate: boolean;
  thaiSegmentation: boolean;
  invertedMarks: boolean;
  tableAutoWidth?: boolean;
}

// The shadow's own key keeps the selection count and the pictures' memory of the real tab apart.
const SHADOW_KEY = "history-preview";

export class WritingPreview {
  private constructor(
    private readonly shadow: DocumentSession,
    readonly controller: WritingController,
  ) {}

  /** A preview showing `text`, drawn for the document `info` describes. */
  static async create(info: DocumentInfo, text: string, report: (error: unknown) => void): Promise<WritingPreview> {
    const shadow = new DocumentSession({ ...info, id: SHADOW_KEY, dirty: false, paged: false }, "writing");
    // Pictures are read relative to the real document, through its id.
    shadow.info = { ...shadow.info, id: info.id };
    shadow.state = EditorState.create({ doc: text });
    const controller = await WritingController.create(shadow, report);
    controller.setReadOnly(true);
    shadow.projection = controller;
    return new WritingPreview(shadow, controller);
  }

  get root(): HTMLElement {
    return this.controller.root;
  }

  /** Why the writing view refuses the text on show, or "" while it shows it. */
  get reason(): string {
    return this.controller.reason;
  }

  setLook(look: PreviewLook): void {
    this.controller.setHyphenate(look.hyphenate);
    this.controller.setThaiSegmentation(look.thaiSegmentation);
    this.controller.setInvertedMarks(look.invertedMarks);
    this.controller.setTableAutoWidth(look.tableAutoWidth ?? true);
  }

  /** Whether the view holds exactly `text`. */
  holds(text: string): boolean {
    return this.controller.sourceMap()?.text === text;
  }

  /** Shows `text`, as a change to what is on show; the marks go with the old text. */
  show(text: string): void {
    const state = this.shadow.state!;
    const change = smallestChange(state.doc.toString(), text);
    if (!change) return;
    this.clearMarks();
    this.shadow.state = state.update({ changes: change }).state;
    this.shadow.generation++;
    this.controller.receiveSource(true);
  }

  /** Draws the marks of a comparison about `text`; false while the view does not hold that text. */
  mark(text: string, comparison: Comparison, options: MarkOptions): boolean {
    const map = this.controller.sourceMap();
    if (!map || map.text !== text) return false;
    const view = this.controller.view;
    const doc = view.state.doc;
    const set = historyDecorations(doc, pair(doc, map.blocks), text, comparison, options, this.controller.markdown.parse);
    // A set belongs to one document: should the view ever hold another, it draws none.
    view.setProps({ decorations: (state) => (state.doc === doc ? set : null) });
    return true;
  }

  clearMarks(): void {
    this.controller.view.setProps({ decorations: () => null });
  }

  destroy(): void {
    this.shadow.info = { ...this.shadow.info, id: SHADOW_KEY };
    this.shadow.dispose();
  }
}
