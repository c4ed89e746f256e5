/**
 * Every format command as named and bound, without a document: the one
 * declaration the format row, bars, menus, palette and shortcut settings all
 * read. `buildFormatCatalog` is cached per interface language and platform,
 * because the window reads it on every key pressed with a modifier.
 */
import type { Command, CommandGroup, FormatScope } from "./command";
import { withShortcuts, type Shortcuts, currentShortcuts } from "./shortcuts";
import { t } from "../i18n/translate";
import { ALERT_KINDS, ALERT_TITLES } from "../document/alerts";

/** A format command without state or action. */
export interface FormatEntry {
  id: string;
  label: string;
  group: CommandGroup;
  scope?: FormatScope;
  accelerator?: string;
  fixedKey?: boolean;
  glyph?: string;
  keywords?: string;
  aliases: string[];
  /** Reports on/off state (a check mark in menus). */
  toggle: boolean;
  /** The dialog it opens, if any. */
  opens?: "link" | "image" | "table";
}

interface Row {
  id: string;
  label: string;
  scope?: FormatScope;
  key?: string;
  mac?: string;
  fixed?: boolean;
  opens?: FormatEntry["opens"];
  glyph?: string;
  aliases: string;
  toggle?: boolean;
  group?: CommandGroup;
  values?: Record<string, string | number>;
  /** Values that are message keys themselves, written in the interface language. */
  titles?: Record<string, string>;
  keywords?: string;
}

/** The alert kinds a quote can become, and their title keys. */
export { ALERT_KINDS, ALERT_TITLES };

const DECLARED: Row[] = [
  { id: "format.undo", label: "ui.undo", scope: "history", key: "mod+z", fixed: true, glyph: "↶", aliases: "undo", toggle: false },
  { id: "format.redo", label: "ui.redo", scope: "history", key: "mod+shift+z", fixed: true, glyph: "↷", aliases: "redo", toggle: false },
  { id: "format.strong", label: "ui.bold", scope: "inline", key: "mod+b", fixed: true, glyph: "B", aliases: "bold strong" },
  { id: "format.emphasis", label: "ui.italic", scope: "inline", key: "mod+i", fixed: true, glyph: "I", aliases: "italic emphasis" },
  { id: "format.strike_through", label: "ui.strike", scope: "inline", glyph: "S", aliases: "strikethrough strike" },
  { id: "format.highlight", label: "ui.highlight", scope: "inline", key: "mod+shift+h", glyph: "🖍", aliases: "highlight mark marker" },
  { id: "format.inlineCode", label: "ui.inlineCode", scope: "inline", key: "mod+e", glyph: "‹›", aliases: "inline code" },
  { id: "format.link", label: "ui.link", scope: "inline", opens: "link", aliases: "link url" },
  { id: "format.image", label: "ui.image", scope: "block", opens: "image", aliases: "image picture", toggle: false },
  { id: "format.blockquote", label: "ui.quote", scope: "inline", key: "mod+shift+b", glyph: "❞", aliases: "quote blockquote" },
  { id: "format.bullet_list", label: "ui.bulletList", scope: "inline", key: "ctrl+shift+8", mac: "mod+alt+8", glyph: "•", aliases: "bullet list unordered" },
  { id: "format.ordered_list", label: "ui.orderedList", scope: "block", key: "ctrl+shift+7", mac: "mod+alt+7", glyph: "1.", aliases: "numbered list ordered" },
  { id: "format.task", label: "ui.task", scope: "block", glyph: "☑", aliases: "task list checkbox todo" },
  { id: "format.table", label: "ui.table", scope: "block", opens: "table", glyph: "▦", aliases: "table", toggle: false },
  { id: "format.code_block", label: "ui.codeBlock", scope: "block", key: "ctrl+shift+k", mac: "mod+alt+c", glyph: "{ }", aliases: "code block fence" },
  { id: "format.math", label: "ui.rawMath", scope: "inline", glyph: "∑", aliases: "math formula equation latex tex", toggle: false },
  { id: "format.hr", label: "ui.hr", scope: "block", glyph: "—", aliases: "horizontal rule divider line", toggle: false },
];

function laterRows(): Row[] {
  const rows: Row[] = [];
  for (const kind of ALERT_KINDS) {
    rows.push({ id: `format.alert.${kind}`, label: "ui.alertAs", titles: { name: ALERT_TITLES[kind] }, aliases: `alert callout admonition ${kind}`, toggle: true });
  }
  rows.push({ id: "format.alert.none", label: "ui.alertNone", aliases: "alert callout plain quote", toggle: false });
  rows.push({ id: "format.paragraph", label: "ui.paragraph", scope: "block", key: "ctrl+shift+0", mac: "mod+alt+0", aliases: "paragraph normal text body", toggle: true });
  for (let level = 1; level <= 6; level++) {
    rows.push({
      id: `format.heading.${level}`, label: "ui.headingLevel", values: { level }, scope: "block",
      key: `ctrl+shift+${level}`, mac: `mod+alt+${level}`, keywords: `H${level}`, aliases: `heading title h ${level}`, toggle: true,
    });
  }
  rows.push(
    { id: "format.cut", label: "menu.cut", scope: "clipboard", key: "mod+x", fixed: true, aliases: "cut", toggle: false },
    { id: "format.copy", label: "ui.copy", scope: "clipboard", aliases: "copy", toggle: false },
    { id: "format.paste", label: "menu.paste", scope: "clipboard", key: "mod+v", fixed: true, aliases: "paste", toggle: false },
    { id: "format.pastePlain", label: "ui.pasteAsPlainText", scope: "clipboard", key: "mod+shift+v", fixed: true, aliases: "paste plain text", toggle: false },
    { id: "edit.cleanPaste", label: "ui.cleanPasteCommand", group: "edit", aliases: "clean paste tidy format ai chatgpt claude gemini answer", toggle: false },
    { id: "edit.insertCharacter", label: "ui.insertCharacter", group: "edit", aliases: "insert character special symbol unicode guillemet quote dash space", toggle: false },
    { id: "edit.yofication", label: "ui.yofication", group: "edit", aliases: "yo yofication russian е ё ёфикация", toggle: false },
    { id: "format.openLink", label: "ui.openLink", aliases: "open link url follow", toggle: false },
    { id: "format.copyLink", label: "ui.copyLink", aliases: "copy link url address", toggle: false },
    { id: "format.removeLink", label: "ui.removeLink", aliases: "remove link unlink", toggle: false },
  );
  const copyForms: Array<[string, string, string?]> = [
    ["markdown", "ui.copyAsMarkdown", "mod+shift+c"], ["html", "ui.copyAsHtml"], ["text", "ui.copyAsText"],
    ["telegram", "ui.copyAsTelegram"], ["habr", "ui.copyAsHabr"], ["viblo", "ui.copyAsViblo"],
  ];
  for (const [form, label, key] of copyForms) {
    rows.push({ id: `format.copyAs.${form}`, label, scope: "clipboard", key, aliases: `copy as ${form}`, toggle: false });
  }
  rows.push(
    { id: "format.codeLanguage", label: "ui.codeLanguage", scope: "code", aliases: "code language", toggle: false },
    { id: "format.copyCode", label: "ui.copyCode", scope: "code", aliases: "copy code", toggle: false },
    { id: "format.formatJson", label: "ui.formatJson", scope: "code", aliases: "format json", toggle: false },
    { id: "format.align.left", label: "ui.alignLeft", scope: "table", glyph: "⇤", aliases: "align left table column", toggle: false },
    { id: "format.align.center", label: "ui.alignCenter", scope: "table", glyph: "⇔", aliases: "align center table column", toggle: false },
    { id: "format.align.right", label: "ui.alignRight", scope: "table", glyph: "⇥", aliases: "align right table column", toggle: false },
    { id: "format.moveBlockUp", label: "ui.moveBlockUp", key: "alt+arrowup", fixed: true, aliases: "move up block paragraph", toggle: false },
    { id: "format.moveBlockDown", label: "ui.moveBlockDown", key: "alt+arrowdown", fixed: true, aliases: "move down block paragraph", toggle: false },
    { id: "format.moveRowUp", label: "ui.moveRowUp", scope: "table", aliases: "move row up table", toggle: false },
    { id: "format.moveRowDown", label: "ui.moveRowDown", scope: "table", aliases: "move row down table", toggle: false },
    { id: "format.moveColumnLeft", label: "ui.moveColumnLeft", scope: "table", key: "alt+arrowleft", aliases: "move column left table", toggle: false },
    { id: "format.moveColumnRight", label: "ui.moveColumnRight", scope: "table", key: "alt+arrowright", aliases: "move column right table", toggle: false },
    { id: "format.rowBefore", label: "ui.rowBefore", scope: "table", glyph: "↑+", aliases: "insert row above table", toggle: false },
    { id: "format.rowAfter", label: "ui.rowAfter", scope: "table", glyph: "↓+", aliases: "insert row below table", toggle: false },
    { id: "format.columnBefore", label: "ui.columnBefore", scope: "table", glyph: "←+", aliases: "insert column left table", toggle: false },
    { id: "format.columnAfter", label: "ui.columnAfter", scope: "table", glyph: "→+", aliases: "insert column right table", toggle: false },
    { id: "format.deleteRow", label: "ui.deleteRow", scope: "table", glyph: "↕−", aliases: "delete row table", toggle: false },
    { id: "format.deleteColumn", label: "ui.deleteColumn", scope: "table", glyph: "↔−", aliases: "delete column table", toggle: false },
    { id: "format.deleteTable", label: "ui.deleteTable", scope: "table", glyph: "▦×", aliases: "delete table", toggle: false },
  );
  return rows;
}

const ROWS: Row[] = [...DECLARED, ...laterRows()];

/** Keys the window binds even though they are format commands (copy forms, column moves). */
const WINDOW_BOUND = new Set(["format.copyAs.markdown", "format.moveColumnLeft", "format.moveColumnRight"]);

/** Every format command id, in the catalogue's order. */
export const formatCommandIds: readonly string[] = ROWS.map((row) => row.id);

/** The ids that also work while the source view is shown. */
export const EITHER_VIEW: ReadonlySet<string> = new Set(["format.copyAs.text"]);

const READS = new Set(["format.copy", "format.openLink", "format.copyLink", "format.copyCode"]);

/** Whether a command only reads the document, so it stays available when read-only. */
export function reads(id: string): boolean {
  return READS.has(id) || id.startsWith("format.copyAs.");
}

/** Whether the command is one of the seven block styles (paragraph, headings 1 to 6). */
export function isBlockStyle(command: { id: string }): boolean {
  return command.id === "format.paragraph" || /^format\.heading\.[1-6]$/.test(command.id);
}

const cache = new Map<string, FormatEntry[]>();

/** The catalogue for the interface language and platform, built once for each pair. */
export function buildFormatCatalog(language: string, mac: boolean): FormatEntry[] {
  const cacheKey = `${language}|${mac}`;
  const kept = cache.get(cacheKey);
  if (kept) return kept;
  const entries = ROWS.map((row): FormatEntry => {
    const titles = Object.fromEntries(Object.entries(row.titles ?? {}).map(([name, key]) => [name, t(key)]));
    const label = t(row.label, { ...row.values, ...titles });
    return {
      id: row.id,
      label,
      group: row.group ?? "format",
      scope: row.scope,
      accelerator: mac ? (row.mac ?? row.key) : row.key,
      fixedKey: row.fixed,
      glyph: row.glyph ?? label,
      keywords: row.keywords,
      aliases: row.aliases.split(" "),
      toggle: row.toggle ?? true,
      opens: row.opens,
    };
  });
  cache.set(cacheKey, entries);
  return entries;
}

/** A catalogue entry as a command, with `run` given by the caller. */
export function entryCommand(entry: FormatEntry, run: () => void): Command {
  return {
    id: entry.id, label: entry.label, group: entry.group, scope: entry.scope, accelerator: entry.accelerator,
    fixedKey: entry.fixedKey, glyph: entry.glyph, keywords: entry.keywords, aliases: entry.aliases,
    handledByEditor: entry.accelerator !== undefined && !WINDOW_BOUND.has(entry.id),
    run,
  };
}

/** The catalogue with the writer's shortcuts applied and actions that do nothing, for the shortcut settings. */
export function formatShortcutCatalog(language: string, mac: boolean, shortcuts: Shortcuts = currentShortcuts()): Command[] {
  return withShortcuts(buildFormatCatalog(language, mac).map((entry) => entryCommand(entry, () => {})), shortcuts);
}

/** Two digits per command (available, active): changes exactly when a menu showing them needs redrawing. */
export function formatSignature(commands: readonly Command[]): string {
  return commands.map((c) => `${c.disabled ? 0 : 1}${c.active ? 1 : 0}`).join("");
}
