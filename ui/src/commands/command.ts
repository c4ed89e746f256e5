/** The groups a command belongs to; menus and the shortcut list follow this order. */
export type CommandGroup = "document" | "file" | "view" | "edit" | "format" | "help";

/**
 * One entry of a command list. `accelerator` is written like "mod+shift+s"
 * (mod is Command on macOS and Ctrl elsewhere, "plus" stands for the + key);
 * `alternates` are further presses that run it but are not shown.
 */
export interface Command {
  id: string;
  label: string;
  group: CommandGroup;
  accelerator?: string;
  alternates?: string[];
  disabled?: boolean;
  /** Why it is unavailable, shown as a tooltip. */
  title?: string;
  /** On/off state, for commands that have one. */
  active?: boolean;
  keywords?: string;
  /** Fixed English words matched in every interface language. */
  aliases?: string[];
  run: () => void;
}
