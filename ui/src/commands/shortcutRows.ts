/**
 * The logic of the keyboard shortcuts dialog, apart from its view: rows built
 * from the commands, the filter, the clash lookup, what a recorded press
 * leads to, and `assign`, which writes a row's key into a new map that never
 * stores a shipped key.
 */
import type { Command, CommandGroup } from "./command";
import { formatAccelerator, recordAccelerator, sameKeys, type Press } from "./accelerator";
import { reservedKeys, type Shortcuts } from "./shortcuts";
import { t } from "../i18n/translate";

/** One row of the dialog. */
export interface ShortcutRow {
  id: string;
  label: string;
  group: CommandGroup;
  /** The key in force, if any. */
  accelerator?: string;
  /** The key it ships with, if any. */
  shipped?: string;
  alternates: string[];
  /** The writer's own key (or none) is in force. */
  custom: boolean;
  /** The editor owns the key outright. */
  fixed: boolean;
}

/** The dialog's sections in menu-bar order, with the groups each shows and its title key. */
export const SECTIONS: ReadonlyArray<{ groups: CommandGroup[]; title: string }> = [
  { groups: ["document", "file"], title: "menu.file" },
  { groups: ["edit"], title: "menu.edit" },
  { groups: ["view"], title: "menu.view" },
  { groups: ["format"], title: "menu.format" },
  { groups: ["help"], title: "menu.help" },
];

/** One row per id (the first command with an id wins), from commands that already carry the writer's keys. */
export function shortcutRows(commands: readonly Command[], shortcuts: Shortcuts): ShortcutRow[] {
  const seen = new Set<string>();
  const rows: ShortcutRow[] = [];
  for (const command of commands) {
    if (seen.has(command.id)) continue;
    seen.add(command.id);
    const custom = !command.fixedKey && Object.hasOwn(shortcuts, command.id);
    rows.push({
      id: command.id,
      label: command.label,
      group: command.group,
      accelerator: command.accelerator,
      shipped: custom ? command.defaultAccelerator : command.accelerator,
      alternates: command.alternates ?? [],
      custom,
      fixed: command.fixedKey === true,
    });
  }
  return rows;
}

/** The rows a query shows: by folded label, or by the displayed key. */
export function filterRows(rows: readonly ShortcutRow[], query: string, language: string, mac: boolean): ShortcutRow[] {
  const trimmed = query.trim();
  if (!trimmed) return [...rows];
  const folded = trimmed.toLocaleLowerCase(language);
  const plain = trimmed.toLowerCase();
  return rows.filter(
    (row) =>
      row.label.toLocaleLowerCase(language).includes(folded) ||
      (row.accelerator !== undefined && formatAccelerator(row.accelerator, mac).toLowerCase().includes(plain)),
  );
}

/** The map with the row's key set (or taken away); an entry equal to the shipped state is removed. */
export function assign(shortcuts: Shortcuts, row: ShortcutRow, key: string | null, mac: boolean): Shortcuts {
  const next = { ...shortcuts };
  const shipped = row.shipped ?? null;
  const same = key === null ? shipped === null : shipped !== null && sameKeys(key, shipped, mac);
  if (same) delete next[row.id];
  else next[row.id] = key;
  return next;
}

/** Whatever already holds a key: its label, and the row itself when it can give the key up. */
export interface Clash {
  name: string;
  row?: ShortcutRow;
}

/** The first other row, or else the first reserved key, holding `key`. */
export function clashFor(rows: readonly ShortcutRow[], self: ShortcutRow, key: string, mac: boolean): Clash | null {
  for (const row of rows) {
    if (row.id === self.id) continue;
    const keys = [row.accelerator, ...row.alternates].filter((k): k is string => !!k);
    if (keys.some((k) => sameKeys(k, key, mac))) return row.fixed ? { name: row.label } : { name: row.label, row };
  }
  const reserved = reservedKeys(mac).find((r) => sameKeys(r.accelerator, key, mac));
  return reserved ? { name: t(reserved.label, reserved.values) } : null;
}

/** What a press does to a listening row. */
export type RecordOutcome =
  | { kind: "ignore" }
  | { kind: "stop" }
  | { kind: "notice"; text: string }
  | { kind: "unchanged" }
  | { kind: "store"; shortcuts: Shortcuts }
  | { kind: "conflict"; text: string; replacement: Shortcuts };

/** The outcome of a press recorded for `row`. */
export function recordFor(
  press: Press & { isComposing?: boolean; keyCode?: number },
  row: ShortcutRow,
  rows: readonly ShortcutRow[],
  shortcuts: Shortcuts,
  mac: boolean,
): RecordOutcome {
  if (press.isComposing || press.keyCode === 229) return { kind: "ignore" };
  if (press.key === "Escape") return { kind: "stop" };
  const recorded = recordAccelerator(press, mac);
  if (recorded === null) return { kind: "ignore" };
  if ("altGr" in recorded) return { kind: "notice", text: t("ui.shortcutAltGr") };
  const key = recorded.accelerator;
  const clash = clashFor(rows, row, key, mac);
  const values = { keys: formatAccelerator(key, mac), name: clash?.name ?? "" };
  if (clash && !clash.row) return { kind: "notice", text: t("ui.shortcutTakenBy", values) };
  if (row.accelerator !== undefined && sameKeys(row.accelerator, key, mac)) return { kind: "unchanged" };
  if (!clash) return { kind: "store", shortcuts: assign(shortcuts, row, key, mac) };
  const replacement = assign(assign(shortcuts, row, key, mac), clash.row!, null, mac);
  return { kind: "conflict", text: t("ui.shortcutConflict", values), replacement };
}

