/**
 * The writing view's context menu: what a right click was over decides the
 * groups (blank space, a code block, or text with its picture, link, table
 * and quote rows), every row is a format command of the view, and each row
 * first puts back the selection the menu was opened with.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { Selection } from "@milkdown/kit/prose/state";
import type { MenuItem } from "../../services/menu";
import { t } from "../../i18n/translate";
import type { Command } from "../../commands/command";
import { ALERT_KINDS } from "../../commands/formatCatalog";
import { reads } from "../../commands/formatCatalog";
import { request, revealLabel, writeClipboardText } from "../../services/bridge";
import { restoringFirst } from "../menus";
import type { WritingHost } from "./host";
import { copyPicture, selectedImage } from "./images/insert";
import { alertTitles } from "./notes/alerts";
import { insertParagraph, placeForMenu, type MenuTarget } from "./selection/menu";

const CLIPBOARD = ["format.cut", "format.copy", "format.copyAs.text", "format.paste", "format.pastePlain"];
const INLINE = ["format.strong", "format.emphasis", "format.highlight", "format.inlineCode", "format.link"];
const TABLE_EDIT = ["format.rowBefore", "format.rowAfter", "format.columnBefore", "format.columnAfter", "format.deleteRow", "format.deleteColumn"];
const TABLE_ALIGN = ["format.align.left", "format.align.center", "format.align.right", "format.deleteTable"];
const SYSTEM_ROLES: Record<string, MenuItem["system"]> = { "format.cut": "Cut", "format.copy": "Copy", "format.paste": "Paste" };

/** Whether a picture's source is a path of the document's own: no URL scheme before it (a drive letter and a colon are a path). */
export function revealable(src: string): boolean {
  const scheme = /^\s*([a-z][a-z0-9+.-]*):/i.exec(src);
  return !scheme || scheme[1]!.length === 1;
}

/** What the picture's own rows do. */
export interface PictureActions {
  copy(): void;
  edit(): void;
  reveal(): void;
}

/** The rows of a selected picture: copy, edit (not while read-only), and reveal for a picture of the document's own. */
export function pictureRows(src: string, actions: PictureActions, readOnly: boolean): MenuItem[] {
  const rows: MenuItem[] = [
    { id: "image.copy", label: t("ui.copyImage"), run: actions.copy },
    { id: "image.edit", label: t("ui.editImageMenu"), disabled: readOnly, run: actions.edit },
  ];
  if (revealable(src)) rows.push({ id: "image.reveal", label: t(revealLabel()), run: actions.reveal });
  return rows;
}

/**
 * The groups of the writing view's menu for what it was opened over. Rows
 * are the commands by id (a missing one is skipped); with a system menu the
 * clipboard rows take the system's role and a Services group ends the menu.
 */
export function writingMenu(
  target: MenuTarget,
  commands: readonly Command[],
  system: boolean,
  newParagraph: MenuItem | null,
  ai: MenuItem | null = null,
  picture: readonly MenuItem[] | null = null,
): MenuItem[][] {
  const byId = new Map(commands.map((command) => [command.id, command]));
  const row = (id: string, label?: string): MenuItem | null => {
    const command = byId.get(id);
    if (!command) return null;
    const item: MenuItem = { id, label: label ?? command.label, disabled: command.disabled, accelerator: command.accelerator, run: command.run };
    if (system && SYSTEM_ROLES[id]) item.system = SYSTEM_ROLES[id];
    return item;
  };
  const rows = (ids: readonly string[]) => ids.map((id) => row(id)).filter((item): item is MenuItem => item !== null);
  const groups: MenuItem[][] = [];
  if (target.kind === "blank") {
    groups.push([row("format.paste"), newParagraph, row("image.screenshot")].filter((item): item is MenuItem => item !== null));
  } else if (target.kind === "code") {
    groups.push(rows(["format.copyCode", "format.codeLanguage"]), rows(["format.cut", "format.copy", "format.paste"]));
  } else {
    if (target.image && picture) groups.push([...picture]);
    if (target.link) {
      groups.push([row("format.openLink"), row("format.copyLink"), row("format.link", t("ui.editLink")), row("format.removeLink")].filter((item): item is MenuItem => item !== null));
    }
    if (target.table) groups.push(rows(TABLE_EDIT), rows(TABLE_ALIGN));
    if (target.quote) {
      const titles = alertTitles();
      const kinds = ALERT_KINDS.map((kind) => row(`format.alert.${kind}`, titles[kind])).filter((item): item is MenuItem => item !== null);
      const quote: MenuItem[] = [];
      if (kinds.length > 0) quote.push({ id: "format.alert", label: t("ui.alertConvert"), children: kinds, run: () => {} });
      const none = row("format.alert.none");
      if (none) quote.push(none);
      groups.push(quote);
    }
    groups.push(rows(CLIPBOARD));
    if (!target.image) groups.push(rows(target.link ? INLINE.filter((id) => id !== "format.link") : INLINE));
    if (ai) groups.push([ai]);
  }
  if (system) groups.push([{ id: "format.services", label: t("menu.services"), system: "Services", run: () => {} }]);
  return groups.filter((group) => group.length > 0);
}

/** What the menu needs from the pane around the view. */
export interface MenuContext {
  /** The view's format commands, the screenshot command among them where it is offered. */
  commands(): readonly Command[];
  system: boolean;
  /** The AI actions' submenu for a selection of text, or null when there are none. */
  ai(): MenuItem | null;
  openImageDialog(): void;
  report(error: unknown): void;
}

/**
 * The menu for a right click in the pane: puts the selection where the click
 * means it and answers the groups, every row first restoring that selection
 * (when the document did not change meanwhile) and the focus. Null while the
 * view refused the document or an input method composes.
 */
export function menuAt(controller: WritingHost, event: MouseEvent, context: MenuContext): MenuItem[][] | null {
  if (controller.reason !== "" || controller.isComposing()) return null;
  const view = controller.view;
  const place = placeForMenu(view, event);
  const opened: ProseNode = view.state.doc;
  const selection: Selection = view.state.selection;
  const readOnly = controller.readOnly;
  let commands = context.commands();
  if (readOnly) commands = commands.filter((command) => reads(command.id));
  const newParagraph: MenuItem | null = readOnly
    ? null
    : { id: "format.newParagraph", label: t("ui.newParagraph"), run: () => insertParagraph(view, opened, place.gap) };
  let picture: MenuItem[] | null = null;
  const image = place.target.image ? selectedImage(view.state) : null;
  if (image) {
    const src = String(image.node.attrs.src ?? "");
    const pos = image.pos;
    picture = pictureRows(
      src,
      {
        copy: () => {
          const box = view.nodeDOM(pos);
          const img = box instanceof HTMLElement ? (box instanceof HTMLImageElement ? box : box.querySelector("img")) : null;
          (img ? copyPicture(img, src) : writeClipboardText(src)).catch(context.report);
        },
        edit: () => context.openImageDialog(),
        reveal: () => void request({ type: "revealAsset", id: controller.session.info.id, src }).catch(context.report),
      },
      readOnly,
    );
  }
  const ai = place.target.kind === "text" && !place.target.image && !selection.empty ? context.ai() : null;
  const groups = writingMenu(place.target, commands, context.system, newParagraph, ai, picture);
  if (groups.length === 0) return null;
  return restoringFirst(groups, () => {
    if (view.isDestroyed) return;
    if (view.state.doc === opened && !view.state.selection.eq(selection)) view.dispatch(view.state.tr.setSelection(selection));
    view.focus();
  });
}
