/**
 * Task items: every list item is drawn with a checkbox outside its text (so
 * the editor never reads it as text), hidden for an ordinary item; a click
 * toggles the item in the document, and nothing changes in a view that is
 * not editable.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { EditorView, NodeView } from "@milkdown/kit/prose/view";
import { t } from "../../../i18n/translate";
import { onLanguageChanged } from "../../../i18n/catalog";

/** The view of `list_item`. */
export class ListItemView implements NodeView {
  readonly dom: HTMLElement;
  readonly contentDOM: HTMLElement;
  private readonly box: HTMLInputElement;
  private readonly stopLanguage: () => void;

  constructor(private node: ProseNode, private readonly view: EditorView, private readonly getPos: () => number | undefined) {
    this.dom = document.createElement("li");
    const holder = document.createElement("span");
    holder.className = "task-box";
    holder.contentEditable = "false";
    this.box = document.createElement("input");
    this.box.type = "checkbox";
    holder.append(this.box);
    this.contentDOM = document.createElement("div");
    this.contentDOM.className = "list-item-body";
    this.dom.append(holder, this.contentDOM);
    const relabel = () => this.box.setAttribute("aria-label", t("ui.taskComplete"));
    relabel();
    this.stopLanguage = onLanguageChanged(relabel);
    // Pressing the box never takes the caret out of the text.
    this.box.addEventListener("mousedown", (event) => event.preventDefault());
    this.box.addEventListener("click", (event) => this.toggle(event));
    this.draw();
  }

  private draw(): void {
    const checked = this.node.attrs.checked as boolean | null;
    const task = checked !== null && checked !== undefined;
    this.dom.dataset.itemType = task ? "task" : "list";
    this.dom.dataset.checked = task ? String(checked) : "";
    if (!task) delete this.dom.dataset.checked;
    this.box.hidden = !task;
    this.box.checked = checked === true;
    for (const [name, value] of [["label", this.node.attrs.label], ["listType", this.node.attrs.listType], ["spread", this.node.attrs.spread]] as const) {
      if (value === undefined || value === null) delete this.dom.dataset[name];
      else this.dom.dataset[name] = String(value);
    }
  }

  private toggle(event: MouseEvent): void {
    const pos = this.getPos();
    if (!this.view.editable || pos === undefined || this.node.attrs.checked === null) {
      event.preventDefault();
      this.box.checked = this.node.attrs.checked === true;
      return;
    }
    this.view.dispatch(this.view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, checked: !this.node.attrs.checked }));
  }

  update(node: ProseNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.draw();
    return true;
  }

  stopEvent(event: Event): boolean {
    return event.target === this.box;
  }

  ignoreMutation(mutation: MutationRecord | { type: "selection"; target: Node }): boolean {
    return mutation.type !== "selection" && !this.contentDOM.contains(mutation.target) && mutation.target !== this.contentDOM;
  }

  destroy(): void {
    this.stopLanguage();
  }
}
