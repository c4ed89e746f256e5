/**
 * The writer's own shortcuts: a map from command id to an accelerator, or to
 * null for no key. It holds only departures from the shipped keys; the shell
 * passes the settings' map in with `setShortcuts` whenever settings change.
 */
import type { Command } from "./command";
import { sameKeys } from "./accelerator";

/** Command id to the chosen accelerator, or null for no key at all. */
export type Shortcuts = Record<string, string | null>;

let chosen: Shortcuts = {};

/** Ids commands were known by before, which a stored map may still name: the former id to the id now. */
const FORMER_IDS: Readonly<Record<string, string>> = { "settings.open": "view.settings" };

/**
 * A stored map as the commands know it now: an entry under a former id is read
 * as the command's id today, unless the map also has an entry under that id.
 */
export function readShortcuts(stored: Shortcuts | null | undefined): Shortcuts {
  const shortcuts: Shortcuts = {};
  for (const [id, key] of Object.entries(stored ?? {})) {
    const now = Object.hasOwn(FORMER_IDS, id) ? FORMER_IDS[id]! : id;
    if (now !== id && stored && Object.hasOwn(stored, now)) continue;
    shortcuts[now] = key;
  }
  return shortcuts;
}

/** Takes the settings' map (or nothing, for the shipped keys). */
export function setShortcuts(shortcuts: Shortcuts | null | undefined): void {
  chosen = readShortcuts(shortcuts);
}

/** The map in force. */
export function currentShortcuts(): Shortcuts {
  return chosen;
}

/**
 * The commands with the writer's keys applied. A fixed key and a command
 * without an entry stay as they are; an entry replaces the key, drops the
 * alternates (they were other ways to the shipped key) and records the
 * shipped one as `defaultAccelerator`.
 */
export function withShortcuts<T extends Command>(commands: readonly T[], shortcuts: Shortcuts = chosen): T[] {
  return commands.map((command) => {
    if (command.fixedKey || !Object.hasOwn(shortcuts, command.id)) return command;
    const key = shortcuts[command.id];
    const next: T = { ...command, alternates: undefined, defaultAccelerator: command.accelerator };
    if (key) next.accelerator = key;
    else delete next.accelerator;
    return next;
  });
}

/**
 * The chosen keys of every command that is not a format command. The source
 * view leaves these presses to the window, so a key the writer moved onto a
 * window command (mod+/ with the typora keymap) never runs the view's own.
 */
export function chosenWindowKeys(shortcuts: Shortcuts = chosen): string[] {
  return Object.entries(shortcuts)
    .filter((entry): entry is [string, string] => !entry[0].startsWith("format.") && typeof entry[1] === "string")
    .map(([, key]) => key);
}

/** A key no command may take, with the label key (and values) of what answers it. */
export interface ReservedKey {
  accelerator: string;
  label: string;
  values?: Record<string, number>;
}

/** The keys the editor or the window answers itself. */
export function reservedKeys(mac: boolean): ReservedKey[] {
  const keys: ReservedKey[] = [
    { accelerator: "mod+c", label: "menu.copy" },
    { accelerator: "mod+a", label: "menu.selectAll" },
  ];
  if (!mac) keys.push({ accelerator: "mod+y", label: "ui.redo" });
  for (let digit = 1; digit <= 9; digit++) {
    keys.push({ accelerator: `mod+${digit}`, label: "ui.goToTab", values: { number: digit } });
  }
  return keys;
}

/** The reserved key a press is, if any. */
export function reservedKey(accelerator: string, mac: boolean): ReservedKey | undefined {
  return reservedKeys(mac).find((reserved) => sameKeys(reserved.accelerator, accelerator, mac));
}
