/**
 * The writing view's own keys: called from its key-down, it runs the format
 * command bound to the press. The cheap list (the catalogue as named and
 * bound, without state) is searched first; the full list with state is built
 * only when a key matched. Fixed keys are left to the editor's own keymap.
 */
import type { Command } from "./command";
import { isTypingPress, pressMatches, type Press } from "./accelerator";

/** Whether a bound, changeable format key ran its command; the press is cancelled when it did. */
export function editorShortcut(
  event: Press & { preventDefault(): void },
  cheap: readonly Command[],
  full: () => readonly Command[],
  mac: boolean,
): boolean {
  if (isTypingPress(event, mac)) return false;
  const hit = cheap.find(
    (c) => c.handledByEditor && !c.fixedKey && c.accelerator && pressMatches(event, [c.accelerator], mac),
  );
  if (!hit) return false;
  const command = full().find((c) => c.id === hit.id);
  if (!command || command.disabled) return false;
  event.preventDefault();
  command.run();
  return true;
}
