import { afterEach, describe, expect, it } from "vitest";
import {
  blockMark, connector, filterVersions, foldRuns, meterWidth, summaryText, timeline,
  type ComparisonBlock, type HistoryWords, type TimelineRow, type Version,
} from "./history";
import { opensFolded } from "../stores/historyPreview";

const words: HistoryWords = {
  t: (key, values) => (values ? `${key}${JSON.stringify(values)}` : key),
  number: (value) => String(value),
  time: (seconds) => new Date(seconds * 1000).toTimeString().slice(0, 5),
  dayName: (seconds) => `day ${new Date(seconds * 1000).getDate()}`,
  moment: (seconds) => String(seconds),
};

let next = 1;
/** A version gathered from `first` to `last`, local times of one day ("HH:MM"). */
function version(day: string, first: string, last = first, extra: Partial<Version> = {}): Version {
  const at = (time: string) => new Date(`${day}T${time}:00`).getTime() / 1000;
  return { id: next++, at: at(last), firstAt: at(first), cause: "edit", name: null, chars: 10, added: 1, removed: 0, sealed: true, ...extra };
}

const shape = (rows: TimelineRow[]) => rows.map((r) => (r.kind === "session" ? `session×${r.versions.length}` : "version"));
const zone = process.env.TZ;
afterEach(() => {
  process.env.TZ = zone;
});

describe("timeline", () => {
  const now = new Date("2024-05-20T18:00:00").getTime();
  it.each([
    ["20 minutes apart on an earlier day form one session", [version("2024-05-18", "10:40", "11:00"), version("2024-05-18", "10:00", "10:20")], ["session×2"]],
    ["31 minutes apart stay two rows", [version("2024-05-18", "10:40", "11:00"), version("2024-05-18", "10:00", "10:09")], ["version", "version"]],
    ["a run of one stays a plain row", [version("2024-05-18", "10:00", "10:05")], ["version"]],
    [
      "a named version splits a run around itself",
      [
        version("2024-05-18", "10:50"),
        version("2024-05-18", "10:40"),
        version("2024-05-18", "10:30", "10:30", { name: "draft" }),
        version("2024-05-18", "10:20"),
        version("2024-05-18", "10:10"),
      ],
      ["session×2", "version", "session×2"],
    ],
    ["today's versions are never folded", [version("2024-05-20", "10:40", "11:00"), version("2024-05-20", "10:00", "10:20")], ["version", "version"]],
  ])("%s", (_name, versions, rows) => {
    const days = timeline(versions, now, words);
    expect(days).toHaveLength(1);
    expect(shape(days[0]!.rows)).toEqual(rows);
  });

  it("gives a session its span, from the oldest's first text to the newest's last", () => {
    const [day] = timeline([version("2024-05-18", "10:40", "11:00"), version("2024-05-18", "10:00", "10:20")], now, words);
    const row = day!.rows[0] as Extract<TimelineRow, { kind: "session" }>;
    expect([words.time(row.from), words.time(row.to), row.key]).toEqual(["10:00", "11:00", `session:${row.versions[1]!.id}`]);
  });

  it("cuts days at local midnight, not at UTC's", () => {
    process.env.TZ = "Asia/Tokyo";
    // 23:30 and 00:30 in Tokyo: the same UTC day, two local ones.
    const late = { ...version("2024-05-18", "00:00"), at: Date.UTC(2024, 4, 18, 14, 30) / 1000, firstAt: Date.UTC(2024, 4, 18, 14, 30) / 1000 };
    const early = { ...version("2024-05-18", "00:00"), at: Date.UTC(2024, 4, 18, 15, 30) / 1000, firstAt: Date.UTC(2024, 4, 18, 15, 30) / 1000 };
    const days = timeline([early, late], Date.UTC(2024, 4, 18, 16, 0), words);
    expect(days.map((d) => [d.key, d.today])).toEqual([["2024-05-19", true], ["2024-05-18", false]]);
  });
});

describe("meters, connectors and filters", () => {
  it.each([[0, 0], [-3, 0], [1, 4], [2, 6], [1_000_000, 40]])("meterWidth(%d) is %d", (count, width) => {
    expect(meterWidth(count)).toBe(width);
  });

  it.each([
    [1000, 880, "solid"],
    [1000, 879, "dashed"],
  ])("newer from %d after older at %d is %s", (firstAt, at, line) => {
    expect(connector({ firstAt }, { at })).toBe(line);
  });

  it("keeps what AI actions and other programs made, named or not, under the machine filter", () => {
    const list = [
      version("2024-05-18", "10:00", "10:00", { cause: "ai:tighten" }),
      version("2024-05-18", "10:01", "10:01", { cause: "external" }),
      version("2024-05-18", "10:02", "10:02", { cause: "edit", name: "mine" }),
      version("2024-05-18", "10:03", "10:03", { cause: "external", name: "theirs" }),
      version("2024-05-18", "10:04", "10:04", { cause: "restore:4" }),
    ];
    expect(filterVersions(list, "machine").map((v) => v.cause)).toEqual(["ai:tighten", "external", "external"]);
    expect(filterVersions(list, "all")).toHaveLength(5);
  });
});

describe("comparison rules", () => {
  const block = (status: ComparisonBlock["status"], start: number): ComparisonBlock => ({
    status,
    oldRange: status === "added" ? null : [start, start + 5],
    newRange: status === "removed" ? null : [start, start + 5],
    text: "",
    removedChars: [],
  });

  it.each([
    [{ removed: 2, changed: 1, added: 0, same: 3 }, 'ui.historySummaryBoth{"more":2,"changed":1}'],
    [{ removed: 2, changed: 0, added: 5, same: 3 }, 'ui.historySummaryMore{"count":2}'],
    [{ removed: 0, changed: 4, added: 5, same: 3 }, 'ui.historySummaryChanged{"count":4}'],
    [{ removed: 0, changed: 0, added: 5, same: 3 }, 'ui.historySummaryFewer{"count":5}'],
    [{ removed: 0, changed: 0, added: 0, same: 3 }, "ui.historySame"],
  ])("summaryText of %o", (summary, text) => {
    expect(summaryText(summary, words)).toBe(text);
  });

  it.each([
    [block("removed", 0), [], "removed"],
    [block("changed", 0), [], "changed"],
    [block("same", 0), [], null],
    [block("added", 0), [], null],
    [block("same", 10), [10], "restored"],
    [block("changed", 10), [10], "restored"],
  ] as const)("blockMark of a %o block restored at %o", (b, restored, mark) => {
    expect(blockMark(b, restored)).toBe(mark);
  });

  it.each([
    ["a run of two never folds", ["same", "same", "changed", "same"], [], []],
    ["a run of three folds", ["same", "same", "same", "changed"], [], [[0, 1, 2]]],
    ["added blocks are passed over inside a run", ["same", "added", "same", "same", "removed"], [], [[0, 2, 3]]],
    ["a restored block breaks a run", ["same", "same", "same", "same", "same", "same"], [30], [[0, 1, 2]]],
  ] as const)("foldRuns: %s", (_name, statuses, restored, runs) => {
    const blocks = statuses.map((s, i) => block(s, i * 10));
    expect(foldRuns(blocks, restored)).toEqual(runs);
  });

  it.each([[60, false], [61, true]])("a comparison of %d blocks opens folded: %s", (count, folded) => {
    const blocks = Array.from({ length: count }, (_, i) => block("same", i * 10));
    expect(opensFolded({ blocks, summary: { removed: 0, changed: 0, added: 0, same: count } })).toBe(folded);
  });
});
