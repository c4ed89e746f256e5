/**
 * Writers of figures, shares and dates in the interface language. Every
 * formatter is built per call, so a change of time zone shows at once.
 */
import { currentLanguage } from "./catalog";

let hijri = false;

/** The Hijri-dates setting; it acts only while the interface is in Arabic. */
export function setHijri(on: boolean): void {
  hijri = on;
}

/** A number the interface language's way, in Latin digits unless a numbering system is named. */
export function formatNumber(value: number, options: Intl.NumberFormatOptions = {}): string {
  return new Intl.NumberFormat(currentLanguage(), { numberingSystem: "latn", ...options }).format(value);
}

/** A share from 0 to 1 as a whole percent; "<1%" for a trace; nothing when not above 0. */
export function formatShare(ratio: number, numberingSystem?: string): string {
  if (typeof ratio !== "number" || !(ratio > 0)) return "";
  const percent = (value: number) =>
    formatNumber(value, { style: "percent", maximumFractionDigits: 0, ...(numberingSystem ? { numberingSystem } : {}) });
  return ratio < 0.005 ? `<${percent(0.01)}` : percent(ratio);
}

const DAY_MS = 86_400_000;

function dateLocale(calendar?: string): string {
  const language = currentLanguage();
  if (calendar) return `${language}-u-ca-${calendar}`;
  return hijri && language === "ar" ? `${language}-u-ca-islamic-umalqura` : language;
}

function midnight(ms: number): number {
  const day = new Date(ms);
  day.setHours(0, 0, 0, 0);
  return day.getTime();
}

function dayDifference(seconds: number, now: number): number {
  return Math.round((midnight(seconds * 1000) - midnight(now)) / DAY_MS);
}

function relativeDay(difference: number, locale: string): string {
  return new Intl.RelativeTimeFormat(locale, { numeric: "auto" }).format(difference, "day");
}

/** The time of day of a moment (Unix seconds). */
export function formatTime(seconds: number): string {
  return new Intl.DateTimeFormat(dateLocale(), { timeStyle: "short" }).format(seconds * 1000);
}

/** "today 14:32", "yesterday 09:10", else the medium date with the short time. */
export function formatMoment(seconds: number, now: number = Date.now()): string {
  const difference = dayDifference(seconds, now);
  const locale = dateLocale();
  if (difference === 0 || difference === -1) return `${relativeDay(difference, locale)} ${formatTime(seconds)}`;
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(seconds * 1000);
}

/** Long month and day, with the year when it is another year or the calendar is not the clock's. */
export function formatDay(seconds: number, now: number = Date.now(), calendar?: string): string {
  const locale = dateLocale(calendar);
  const otherYear = new Date(seconds * 1000).getFullYear() !== new Date(now).getFullYear();
  const withYear = otherYear || locale.includes("-u-ca-");
  return new Intl.DateTimeFormat(locale, {
    month: "long",
    day: "numeric",
    ...(withYear ? { year: "numeric" } : {}),
  }).format(seconds * 1000);
}

/** A heading for a day: "Today", "Yesterday", else `formatDay`. */
export function formatDayName(seconds: number, now: number = Date.now()): string {
  const difference = dayDifference(seconds, now);
  if (difference !== 0 && difference !== -1) return formatDay(seconds, now);
  const word = relativeDay(difference, dateLocale());
  const first = String.fromCodePoint(word.codePointAt(0)!);
  return first.toLocaleUpperCase(currentLanguage()) + word.slice(first.length);
}
