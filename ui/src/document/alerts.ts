/**
 * The alert kinds a quote can become, in their order, and the title key each
 * is called by in the interface: one table for the writing view, its menus
 * and bars, the palette, and the titles handed to exports.
 */

/** The alert kinds, in the order every list shows them. */
export const ALERT_KINDS = ["note", "tip", "important", "warning", "caution"] as const;
export type AlertKind = (typeof ALERT_KINDS)[number];

/** The title key of each alert kind. */
export const ALERT_TITLES: Readonly<Record<AlertKind, string>> = {
  note: "ui.alertNote",
  tip: "ui.alertTip",
  important: "ui.alertImportant",
  warning: "ui.alertWarning",
  caution: "ui.alertCaution",
};
