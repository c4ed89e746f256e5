/**
 * The format keys of the source view: until the writing view exists, the
 * source view runs the format commands bound to a press itself, on its own
 * Markdown text. The cheap catalogue (names and keys, no state) is searched
 * first; the commands with their state are built only when a key matched.
 */
import type { EditorView } from "@codemirror/view";
import { isTypingPress, pressMatches } from "../commands/accelerator";
import { buildFormatCatalog, entryCommand } from "../commands/formatCatalog";
import { withShortcuts } from "../commands/shortcuts";
import { buildSourceFormatCommands, type SourceFormatContext } from "./sourceFormat";

/** Runs the source format command bound to the press; true (and the press cancelled) when one ran. */
export function runSourceFormatKey(event: KeyboardEvent, view: EditorView, context: SourceFormatContext): boolean {
  if (isTypingPress(event, context.mac)) return false;
  const catalog = withShortcuts(buildFormatCatalog(context.language, context.mac).map((entry) => entryCommand(entry, () => {})));
  const hit = catalog.find((c) => c.accelerator && pressMatches(event, [c.accelerator, ...(c.alternates ?? [])], context.mac));
  if (!hit) return false;
  const command = buildSourceFormatCommands(view, context).find((c) => c.id === hit.id);
  if (!command || command.disabled) return false;
  event.preventDefault();
  command.run();
  return true;
}
