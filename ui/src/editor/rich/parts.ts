/**
 * Plugs the parts of the writing view into its registries: the dialogs the
 * format commands open (links, tables, pictures, code languages, characters)
 * and the commands the parts make live. The registries know no part, and
 * parts are plugged in from here alone (the rich blocks through their
 * `registerRichCommands`), so this is the one place that says what the
 * writing view is made of.
 */
import { CharacterDialog } from "./characters/CharacterBar";
import { CHARACTER_COMMANDS } from "./characters/commands";
import { registerDialog } from "./dialogs";
import { LinkDialog } from "./links/LinkDialog";
import { registerFormatCommand } from "./pluggedCommands";
import { registerRichCommands } from "./richCommands";

let plugged = false;

/** Plugs every part in; once. */
export function plugWritingParts(): void {
  if (plugged) return;
  plugged = true;
  registerDialog("link", LinkDialog);
  registerRichCommands();
  registerDialog("character", CharacterDialog);
  for (const [id, source] of Object.entries(CHARACTER_COMMANDS)) registerFormatCommand(id, source);
}
