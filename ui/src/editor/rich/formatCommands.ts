/**
 * The format commands of the writing view with their state and action: the
 * catalogue's commands (`commands/formatCatalog`), each made live over the
 * controller's interface (`WritingHost`). The format row, the floating bars, the table bar, the palette,
 * the menus and the keys all read this one list; it has no state of its own
 * and is rebuilt whenever one of them needs it. The commands other parts of
 * the writing view make live (formulas, pictures, tables, code, characters)
 * are read from `pluggedCommands`; a catalogue entry nobody makes live is
 * left out.
 */
import type { EditorState } from "@milkdown/kit/prose/state";
import { NodeSelection } from "@milkdown/kit/prose/state";
import { CellSelection } from "@milkdown/kit/prose/tables";
import type { Command } from "../../commands/command";
import { ALERT_KINDS, buildFormatCatalog, entryCommand, reads } from "../../commands/formatCatalog";
import { withShortcuts } from "../../commands/shortcuts";
import { currentLanguage } from "../../i18n/catalog";
import { onMac, pasteFromClipboard, request, writeClipboardText } from "../../services/bridge";
import { LocalizedError } from "../../services/errors";
import { followLink, linkTarget } from "../links";
import { copyAs, copySelection, markdownText, type CopyForm } from "./copy/flavours";
import type { WritingHost } from "./host";
import { dialogFor, type DialogKind } from "./dialogs";
import { pluggedCommand, type FormatContext, type LiveCommand } from "./pluggedCommands";
import { alertAt, format, formatCommand, heading, historyAvailable, setAlert, setLink, type Format } from "./blocks/format";
import { activeFormats, selectedLink } from "./blocks/formats";
import { moveBlock } from "./blocks/moveBlock";
import { revealAnchor } from "./headings";

/** What building the list needs beyond the controller. */
export interface FormatOptions {
  /** The document's path, or null when never saved. */
  path: string | null;
  openDialog(kind: DialogKind): void;
  openDocument(path: string, anchor?: string): void;
  /** Settles pending input into the document first (the palette and keys; the bars read a settled view). */
  settle?: boolean;
}

const MARKS: Record<string, Format> = {
  "format.strong": "strong",
  "format.emphasis": "emphasis",
  "format.strike_through": "strike_through",
  "format.highlight": "highlight",
  "format.inlineCode": "inlineCode",
};

function inCode(state: EditorState): boolean {
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === "code_block") return true;
  return false;
}

function codeBlockAt(state: EditorState): { text: string; language: string } | null {
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d--) {
    const node = $from.node(d);
    if (node.type.name === "code_block") return { text: node.textContent, language: String(node.attrs.language ?? "") };
  }
  return null;
}

function tableState(state: EditorState): { inTable: boolean; inCell: boolean } {
  const selection = state.selection;
  if (selection instanceof NodeSelection && selection.node.type.name === "table") return { inTable: true, inCell: false };
  if (selection instanceof CellSelection) return { inTable: true, inCell: true };
  const { $from } = selection;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === "table") return { inTable: true, inCell: true };
  return { inTable: false, inCell: false };
}

function linkFailure(controller: WritingHost) {
  return (failure: { key: string; values?: Record<string, string>; cause?: unknown }) =>
    controller.notify(failure.cause ?? new LocalizedError(failure.key, failure.values ?? {}));
}

// The commands the writing view makes live itself.
function ownSource(id: string, context: FormatContext): LiveCommand | null {
  const { controller, state, formats } = context;
  const view = controller.view;
  const host = controller;
  const perform = (command: ReturnType<typeof formatCommand>) => () => {
    if (!command) return;
    command(view.state, (tr) => view.dispatch(tr), view);
    view.focus();
  };
  const dry = (command: ReturnType<typeof formatCommand>) => !!command && command(state, undefined, view);
  if (id in MARKS) {
    const kind = MARKS[id]!;
    if (!state.schema.marks[kind]) return null;
    return { run: () => format(host, kind), active: formats.has(kind) };
  }
  switch (id) {
    case "format.undo":
    case "format.redo": {
      const steps = historyAvailable(host);
      const undo = id === "format.undo";
      return { run: () => format(host, undo ? "undo" : "redo"), disabled: !(undo ? steps.undo : steps.redo) };
    }
    case "format.link":
      return dialogFor("link") ? { run: () => context.openDialog("link"), active: formats.has("link") } : null;
    case "format.image":
      return dialogFor("image") ? { run: () => context.openDialog("image") } : null;
    case "format.table":
      return dialogFor("table") ? { run: () => context.openDialog("table") } : null;
    case "format.blockquote":
      return { run: () => format(host, "blockquote"), active: formats.has("blockquote") };
    case "format.bullet_list":
    case "format.ordered_list": {
      const kind = id === "format.bullet_list" ? "bullet_list" : "ordered_list";
      return { run: () => format(host, kind), active: formats.has(kind) };
    }
    case "format.task":
      return { run: () => format(host, "task"), active: formats.has("task") };
    case "format.code_block":
      return { run: () => format(host, "code_block"), active: formats.has("code_block") };
    case "format.hr":
      return { run: () => format(host, "hr") };
    case "format.alert.none":
      return { run: perform(setAlert(null)), disabled: alertAt(state) === null };
    case "format.paragraph":
      return { run: () => heading(host, 0), active: ![1, 2, 3, 4, 5, 6].some((n) => formats.has(`h${n}`)) };
    case "format.cut": {
      const empty = state.selection.empty;
      return {
        disabled: empty,
        run: () => {
          const noted = view.state.selection;
          const doc = view.state.doc;
          copySelection(controller).then(
            () => {
              if (view.state.doc !== doc) return;
              view.dispatch(view.state.tr.setSelection(noted).deleteSelection().scrollIntoView());
              view.focus();
            },
            (error) => controller.notify(error),
          );
        },
      };
    }
    case "format.copy":
      return { disabled: state.selection.empty, run: () => void copySelection(controller).catch((error) => controller.notify(error)) };
    case "format.paste":
      return { run: () => void pasteFromClipboard(view.dom as HTMLElement).catch((error) => controller.notify(error)) };
    case "format.pastePlain":
      return { run: () => void controller.pastePlainText() };
    case "edit.cleanPaste":
      return { disabled: state.selection.empty, run: () => controller.cleanSelection() };
    case "format.openLink": {
      const link = selectedLink(state);
      const followable = !!link && linkTarget(link.href, context.path) !== null;
      return {
        disabled: !followable,
        run: () => {
          const now = selectedLink(view.state);
          if (!now) return;
          followLink(now.href, context.path, {
            openDocument: context.openDocument,
            report: linkFailure(controller),
            reveal: (anchor) => revealAnchor(view, anchor),
            openExternal: (url) => request({ type: "openExternal", url }),
          });
        },
      };
    }
    case "format.copyLink": {
      const link = selectedLink(state);
      return {
        disabled: !link,
        run: () => {
          const now = selectedLink(view.state);
          if (now) writeClipboardText(now.href).catch((error) => controller.notify(error));
        },
      };
    }
    case "format.removeLink":
      return { disabled: !selectedLink(state), run: perform(setLink("")) };
    case "format.codeLanguage":
      return dialogFor("code") ? { disabled: !inCode(state), run: () => context.openDialog("code") } : null;
    case "format.copyCode": {
      return {
        disabled: !inCode(state),
        run: () => {
          const code = codeBlockAt(view.state);
          if (code) writeClipboardText(code.text).catch((error) => controller.notify(error));
        },
      };
    }
    case "format.moveBlockUp":
    case "format.moveBlockDown": {
      const command = moveBlock(id === "format.moveBlockUp" ? -1 : 1);
      return { run: perform(command) };
    }
  }
  if (id.startsWith("format.copyAs.")) {
    const form = id.slice("format.copyAs.".length) as CopyForm;
    return {
      disabled: state.selection.empty && !(form === "text" && sourceSelected(controller)),
      run: () => void copyFormNow(controller, form).catch((error) => controller.notify(error)),
    };
  }
  if (id.startsWith("format.heading.")) {
    const level = Number(id.slice("format.heading.".length));
    return { run: () => heading(host, level), active: formats.has(`h${level}`) };
  }
  if (id.startsWith("format.alert.")) {
    const kind = id.slice("format.alert.".length) as (typeof ALERT_KINDS)[number];
    const command = setAlert(kind);
    return { run: perform(command), active: alertAt(state) === kind, disabled: !dry(command) };
  }
  return null;
}

// While the source view is the one on screen, "Copy as plain text" copies what is selected there.
function sourceSelection(controller: WritingHost): string | null {
  const session = controller.session;
  const source = session.mode === "source" ? session.sourceView?.view : undefined;
  if (!source) return null;
  const state = source.state;
  const ranges = state.selection.ranges.filter((range) => !range.empty).map((range) => state.sliceDoc(range.from, range.to));
  return ranges.length > 0 ? ranges.join(state.lineBreak) : null;
}

function sourceSelected(controller: WritingHost): boolean {
  return sourceSelection(controller) !== null;
}

function copyFormNow(controller: WritingHost, form: CopyForm): Promise<void> {
  if (form === "text") {
    const source = sourceSelection(controller);
    if (source !== null) return writeClipboardText(markdownText(controller, source));
  }
  return copyAs(controller, form);
}

/**
 * The commands with their state and action. Empty while the writing view has
 * refused the document (that disables the whole format group at once); every
 * command is unavailable while an input method composes; a read-only
 * document keeps only the commands that read.
 */
export function buildFormatCommands(controller: WritingHost, options: FormatOptions): Command[] {
  if (controller.reason !== "") return [];
  const busy = controller.isComposing();
  if (!busy && options.settle !== false) {
    (controller.view as unknown as { domObserver?: { flush(): void } }).domObserver?.flush();
  }
  const state = controller.view.state;
  const context: FormatContext = {
    controller,
    state,
    formats: activeFormats(state),
    ...tableState(state),
    path: options.path,
    openDialog: options.openDialog,
    openDocument: options.openDocument,
  };
  const commands: Command[] = [];
  for (const entry of buildFormatCatalog(currentLanguage(), onMac())) {
    const source = pluggedCommand(entry.id);
    const live = source ? source(context) : ownSource(entry.id, context);
    if (!live) continue;
    const command: Command = { ...entryCommand(entry, live.run), disabled: live.disabled, title: live.title };
    if (entry.toggle) command.active = live.active ?? false;
    if (live.keywords) command.keywords = live.keywords;
    if (busy || (controller.readOnly && !reads(entry.id))) command.disabled = true;
    commands.push(command);
  }
  return withShortcuts(commands);
}

/** Runs the format command `id` of the current list, when it is there and available; answers whether it ran. */
export function runFormatCommand(controller: WritingHost, options: FormatOptions, id: string): boolean {
  const command = buildFormatCommands(controller, options).find((c) => c.id === id);
  if (!command || command.disabled) return false;
  command.run();
  return true;
}
