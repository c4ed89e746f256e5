import { setDayFormatter, setMessageTranslator } from "../services/errors";
import { catalogs } from "./catalog";
import { formatDay, formatNumber } from "./format";

/** Values inserted into a text, by placeholder name. */
export type MessageValues = Record<string, string | number | null | undefined>;

/**
 * The text of a message key in the interface language, with its values
 * inserted as plain text. A `count` is written with grouping; other numbers
 * are inserted unchanged unless a numbering system is given. A key missing
 * here comes from English, and one missing there is shown as the key.
 */
export function t(key: string, values?: MessageValues, numberingSystem?: string): string {
  const replace: Record<string, string> = {};
  for (const [name, value] of Object.entries(values ?? {})) {
    if (typeof value === "number") {
      replace[name] =
        name === "count"
          ? formatNumber(value, numberingSystem ? { numberingSystem } : {})
          : numberingSystem
            ? formatNumber(value, { numberingSystem, useGrouping: false })
            : String(value);
    } else {
      replace[name] = value ?? "";
    }
  }
  return catalogs.t(key, { replace, defaultValue: key });
}

// Engine messages and the page's own failures are written from the same catalogs.
setMessageTranslator((key, values) => (catalogs.exists(key) ? t(key, values) : undefined));
setDayFormatter((isoDay) => {
  const [year, month, day] = isoDay.split("-").map(Number);
  return formatDay(new Date(year!, month! - 1, day!).getTime() / 1000);
});
