/**
 * A menu as rows: the page draws it (`components/ContextMenu`) or hands it to
 * the system (`nativeMenu`), from the same description.
 */

/** One row of a menu; rows come in groups with a rule between them. */
export interface MenuItem {
  id: string;
  label: string;
  disabled?: boolean;
  run: () => void;
  /** Shown by a menu the system draws; the page's menu ignores it. */
  accelerator?: string;
  system?: "Cut" | "Copy" | "Paste" | "Services";
  children?: MenuItem[];
}
