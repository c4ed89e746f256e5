import { setDayFormatter, setMessageTranslator } from "../services/errors";
import { catalogs, currentLanguage } from "./catalog";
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

/**
 * The text of a count of things: `oneKey`'s where the interface language reads the
 * count in its singular ("1 word selected"), `key`'s otherwise ("2 words selected").
 */
export function tCount(key: string, oneKey: string, count: number, numberingSystem?: string): string {
  const one = new Intl.PluralRules(currentLanguage()).select(count) === "one";
  return t(one ? oneKey : key, { count }, numberingSystem);
}

// Engine messages and the page's own failures are written from the same catalogs.
setMessageTranslator((key, values) => (catalogs.exists(key) ? t(key, values) : undefined));
setDayFormatter((isoDay) => {
  const [year, month, day] = isoDay.split("-").map(Number);
  return formatDay(new Date(year!, month! - 1, day!).getTime() / 1000);
});
