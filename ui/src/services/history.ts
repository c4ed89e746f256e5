/**
 * The page's side of the version history: the records the engine answers,
 * one wrapper per history request, and the pure rules the history panel and
 * the preview lay versions and comparisons out by. Times are Unix seconds of
 * the engine; days are the local calendar's.
 *
 * The words come in through `HistoryWords` (the interface's translator and
 * formatters), so these rules stay below the language layer and a test can
 * read them in any language or time zone.
 */
import { request } from "./bridge";

/** One stored version of a file, newest first in a list. */
export interface Version {
  id: number;
  /** When the last text gathered into it was recorded. */
  at: number;
  /** When the first text gathered into it was recorded. */
  firstAt: number;
  /** "edit", "open", "external", "ai:" and an action id, or "restore:" and a version id. */
  cause: string;
  name: string | null;
  chars: number;
  added: number;
  removed: number;
  sealed: boolean;
}

export type BlockStatus = "same" | "removed" | "changed" | "added";

/** One block of a comparison; ranges are UTF-16 offsets, `removedChars` relative to the old range's start. */
export interface ComparisonBlock {
  status: BlockStatus;
  oldRange: [number, number] | null;
  newRange: [number, number] | null;
  text: string;
  removedChars: [number, number][];
}

export interface ComparisonSummary {
  removed: number;
  changed: number;
  added: number;
  same: number;
}

/** A version (the old side) compared with the document (the new side), block by block. */
export interface Comparison {
  blocks: ComparisonBlock[];
  summary: ComparisonSummary;
}

/** An authorship span of AI-written text, in UTF-16 offsets. */
export interface AuthorshipSpan {
  from: number;
  to: number;
  at: number;
}

/** What the engine prepared for a restore: the change against `revision`, or null when nothing differs. */
export interface Restored {
  revision: number;
  change: { from: number; to: number; insert: string } | null;
  authorship: AuthorshipSpan[];
}

export interface HistoryStats {
  files: number;
  versions: number;
  bytes: number;
}

// ---- requests ----

/** The versions of the document's file, newest first; [] for a document without a file. */
export const listVersions = (id: string) => request<Version[]>({ type: "historyList", id });

/** A version's whole text. */
export const versionText = (version: number) => request<string>({ type: "historyText", version });

/** A version compared with the document's present text. */
export const compareVersion = (id: string, version: number) => request<Comparison>({ type: "historyCompare", id, version });

/** The change that puts a version (or one block of its comparison) back into the document. */
export const prepareRestore = (id: string, version: number, block?: number) =>
  request<Restored>(block === undefined ? { type: "historyRestore", id, version } : { type: "historyRestoreBlock", id, version, block });

/** Names a version (null takes the name away); answers the version as it now is. */
export const nameVersion = (version: number, name: string | null) => request<Version>({ type: "historyName", version, name });

/** Forgets every version of the document's file. */
export const forgetHistory = (id: string) => request<null>({ type: "historyForget", id });

/** Forgets every version of every file. */
export const clearHistory = () => request<null>({ type: "historyClear" });

/** How much the history holds. */
export const historyStats = () => request<HistoryStats>({ type: "historyStats" });

// ---- layout rules ----

/** The engine's pause: saves closer than this gather into one version. */
export const PAUSE = 120;
/** Versions of an earlier day closer than this fold into one session row. */
export const SESSION_GAP = 1800;
/** The longest bar of a row's meter, in pixels. */
export const METER_MAX = 40;
const METER_MIN = 2;
/** How long the window may be left before the document in front is sealed. */
export const BLUR_SEAL_MS = 1000;
/** Unchanged blocks in a row that "Only the differences" folds into one line. */
export const FOLD_RUN = 3;

export type VersionKind = "mine" | "ai" | "external" | "named";

/** The dot of each kind of row. */
export const DOTS = {
  mine: "●",
  ai: "◆",
  external: "◆",
  named: "⚑",
  current: "○",
  folded: "▸",
  opened: "▾",
} as const;

export type HistoryFilter = "all" | "machine";

/** The words the rules write with: the interface's translator and formatters. */
export interface HistoryWords {
  t(key: string, values?: Record<string, string | number>): string;
  number(value: number, options?: Intl.NumberFormatOptions): string;
  /** A short time of day. */
  time(seconds: number): string;
  /** A day heading: the words for today and yesterday, capitalised, or the date; `now` in milliseconds. */
  dayName(seconds: number, now: number): string;
  /** A relative day with a short time, or a medium date with a short time. */
  moment(seconds: number): string;
}

export function versionKind(version: Pick<Version, "name" | "cause">): VersionKind {
  if (version.name) return "named";
  if (version.cause.startsWith("ai:")) return "ai";
  if (version.cause === "external") return "external";
  return "mine";
}

/** An AI action as the history names it. */
export interface NamedAction {
  id: string;
  name: string;
}

/** The words after a row's time (`bold` for a name), or null for the writer's own edits. */
export function versionLabel(
  version: Pick<Version, "name" | "cause">,
  words: Pick<HistoryWords, "t">,
  actions: readonly NamedAction[] = [],
  builtIn: readonly NamedAction[] = [],
): { text: string; bold: boolean } | null {
  if (version.name) return { text: version.name, bold: true };
  const cause = version.cause;
  if (cause.startsWith("ai:")) {
    const id = cause.slice(3);
    const action = actions.find((a) => a.id === id) ?? builtIn.find((a) => a.id === id);
    return { text: words.t("ui.historyAiLabel", { action: action?.name ?? id }), bold: false };
  }
  if (cause.startsWith("restore:")) return { text: words.t("ui.historyBeforeRestore"), bold: false };
  if (cause === "external") return { text: words.t("ui.historyExternal"), bold: false };
  if (cause === "open") return { text: words.t("ui.historyOpened"), bold: false };
  return null;
}

/** A meter bar's width in whole pixels for a count of characters: 0 for none, else 4·log2(1 + count) held between 2 and 40. */
export function meterWidth(count: number): number {
  if (!(count > 0)) return 0;
  return Math.min(METER_MAX, Math.max(METER_MIN, Math.round(4 * Math.log2(1 + count))));
}

/** A meter's tooltip: "+added −removed" in the interface's figures. */
export function meterTitle(added: number, removed: number, words: Pick<HistoryWords, "number">): string {
  return `+${words.number(added)} −${words.number(removed)}`;
}

/** The line between two neighbouring rows: solid when the newer began within the pause after the older ended. */
export function connector(newer: Pick<Version, "firstAt">, older: Pick<Version, "at">): "solid" | "dashed" {
  return newer.firstAt - older.at <= PAUSE ? "solid" : "dashed";
}

/** The versions a filter shows: all, or those an AI action or another program made (named or not). */
export function filterVersions(versions: readonly Version[], filter: HistoryFilter): Version[] {
  if (filter === "all") return [...versions];
  return versions.filter((v) => v.cause.startsWith("ai:") || v.cause === "external");
}

/** A row of the timeline: one version, or a session of an earlier day folded into one row. */
export type TimelineRow =
  | { kind: "version"; version: Version }
  | { kind: "session"; key: string; from: number; to: number; versions: Version[] };

export interface TimelineDay {
  /** The local calendar day, "YYYY-MM-DD". */
  key: string;
  label: string;
  today: boolean;
  rows: TimelineRow[];
}

/** The local calendar day of a moment in Unix seconds, as "YYYY-MM-DD". */
export function localDay(seconds: number): string {
  const date = new Date(seconds * 1000);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/**
 * The days of a list of versions (newest first), each with its rows: today
 * one row a version; on earlier days runs of versions no more than 30
 * minutes apart fold into session rows, a named version standing alone.
 * `now` is in milliseconds.
 */
export function timeline(versions: readonly Version[], now: number, words: Pick<HistoryWords, "dayName">): TimelineDay[] {
  const todayKey = localDay(now / 1000);
  const days: { key: string; label: string; today: boolean; versions: Version[] }[] = [];
  for (const version of versions) {
    const key = localDay(version.at);
    const last = days[days.length - 1];
    if (last && last.key === key) last.versions.push(version);
    else days.push({ key, label: words.dayName(version.at, now), today: key === todayKey, versions: [version] });
  }
  return days.map((day) => ({
    key: day.key,
    label: day.label,
    today: day.today,
    rows: day.today ? day.versions.map((version) => ({ kind: "version" as const, version })) : sessions(day.versions),
  }));
}

function sessions(versions: readonly Version[]): TimelineRow[] {
  const rows: TimelineRow[] = [];
  let run: Version[] = [];
  const end = () => {
    if (run.length >= 2) {
      const oldest = run[run.length - 1]!;
      rows.push({ kind: "session", key: `session:${oldest.id}`, from: oldest.firstAt, to: run[0]!.at, versions: run });
    } else if (run.length === 1) rows.push({ kind: "version", version: run[0]! });
    run = [];
  };
  for (const version of versions) {
    if (version.name) {
      end();
      rows.push({ kind: "version", version });
      continue;
    }
    const oldest = run[run.length - 1];
    if (oldest && version.at < oldest.firstAt - SESSION_GAP) end();
    run.push(version);
  }
  end();
  return rows;
}

/** A session row's words: its span of time and how many versions it holds. */
export function sessionText(row: Extract<TimelineRow, { kind: "session" }>, words: Pick<HistoryWords, "t" | "time">): string {
  return words.t("ui.historySession", { from: words.time(row.from), to: words.time(row.to), count: row.versions.length });
}

/** The figures of the statistics as the interface writes them: files, versions and the size in kilobytes or megabytes. */
export function statsValues(stats: HistoryStats, words: Pick<HistoryWords, "number">): { files: string; versions: string; size: string } {
  const mega = stats.bytes >= 1_048_576;
  const size = words.number(stats.bytes / (mega ? 1_048_576 : 1024), {
    style: "unit",
    unit: mega ? "megabyte" : "kilobyte",
    maximumFractionDigits: 1,
  });
  return { files: words.number(stats.files), versions: words.number(stats.versions), size };
}

/** The storage line of the settings. */
export function statsText(stats: HistoryStats, words: Pick<HistoryWords, "t" | "number">): string {
  return words.t("ui.historyStats", statsValues(stats, words));
}

/** A version's title: its name, or "Version of" its moment. */
export function versionTitle(version: Pick<Version, "name" | "at">, words: Pick<HistoryWords, "t" | "moment">): string {
  return version.name || words.t("ui.historyVersionOf", { moment: words.moment(version.at) });
}

// ---- comparison rules ----

export type BlockMark = "removed" | "changed" | "restored";

/** How a block of a comparison is marked: restored while its start was put back, else removed or changed; same and added blocks are not. */
export function blockMark(block: ComparisonBlock, restored: readonly number[]): BlockMark | null {
  if (block.oldRange && restored.includes(block.oldRange[0])) return "restored";
  if (block.status === "removed" || block.status === "changed") return block.status;
  return null;
}

/**
 * The runs of unmarked same blocks that "Only the differences" folds, as
 * lists of block indices: added blocks are passed over (the version does not
 * have them), and only runs of `FOLD_RUN` or more fold.
 */
export function foldRuns(blocks: readonly ComparisonBlock[], restored: readonly number[]): number[][] {
  const runs: number[][] = [];
  let run: number[] = [];
  const end = () => {
    if (run.length >= FOLD_RUN) runs.push(run);
    run = [];
  };
  blocks.forEach((block, index) => {
    if (block.status === "added") return;
    if (block.status === "same" && blockMark(block, restored) === null) run.push(index);
    else end();
  });
  end();
  return runs;
}

/** The preview's summary of a comparison: what the version has more than now and what it has changed. */
export function summaryText(summary: ComparisonSummary, words: Pick<HistoryWords, "t">): string {
  if (summary.removed > 0 && summary.changed > 0) return words.t("ui.historySummaryBoth", { more: summary.removed, changed: summary.changed });
  if (summary.removed > 0) return words.t("ui.historySummaryMore", { count: summary.removed });
  if (summary.changed > 0) return words.t("ui.historySummaryChanged", { count: summary.changed });
  if (summary.added > 0) return words.t("ui.historySummaryFewer", { count: summary.added });
  return words.t("ui.historySame");
}
