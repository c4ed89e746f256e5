/** The groups a command belongs to; menus and the shortcut list follow this order. */
export type CommandGroup = "document" | "file" | "view" | "edit" | "format" | "help";

/** Which selection a format command applies to. */
export type FormatScope = "history" | "inline" | "block" | "table" | "clipboard" | "code";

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
  /** The shipped accelerator; present only when the writer chose another. */
  defaultAccelerator?: string;
  /** What a toolbar shows for it. */
  glyph?: string;
  /** Which selection a format applies to, so each bar takes its subset. */
  scope?: FormatScope;
  /** The writing view runs this key itself while it has the caret; the window leaves it alone. */
  handledByEditor?: boolean;
  /** The editor's own keymap owns the key outright: shown and taken, never changeable. */
  fixedKey?: boolean;
  run: () => void;
}
