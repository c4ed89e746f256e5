import { describe, expect, it } from "vitest";
import type { Command } from "./command";
import { filterCommands } from "./filter";
import { rankPaths, scorePath } from "./rankPaths";
import { fileName } from "../services/paths";
import { paletteRows, shownFolder } from "../components/CommandPalette";
import rankingCases from "../../../tests/fixtures/paths/ranking.json";

const command = (id: string, label: string, extra: Partial<Command> = {}): Command => ({ id, label, group: "view", run: () => {}, ...extra });

describe("filterCommands", () => {
  const list = [
    command("a", "Toggle sidebar", { aliases: ["sidebar"] }),
    command("b", "Save as", { aliases: ["save as"] }),
    command("c", "Save", { aliases: ["save"] }),
    command("d", "Zoom in", { keywords: "bigger" }),
    command("e", "Seitenleiste", { aliases: ["sidebar"] }),
  ];
  it.each([
    ["blank keeps the list", "  ", ["a", "b", "c", "d", "e"]],
    ["beginnings first, list order kept", "sa", ["b", "c"]],
    ["label hits elsewhere after beginnings", "s", ["b", "c", "e", "a"]],
    ["keywords count", "bigger", ["d"]],
    ["aliases match in every language but never as a beginning", "sidebar", ["a", "e"]],
    ["surrounding spaces are trimmed", "  zoom ", ["d"]],
  ])("%s", (_name, query, ids) => {
    expect(filterCommands(list, query, "en").map((c) => c.id)).toEqual(ids);
  });

  it("folds case in the interface language", () => {
    const turkish = [command("i", "İçe aktar")];
    expect(filterCommands(turkish, "içe", "tr").map((c) => c.id)).toEqual(["i"]);
  });
});

describe("rankPaths", () => {
  const paths = [
    "/w/docs/guide.md",
    "/w/notes/readme.md",
    "/w/readme.md",
    "/w/src/red-team/plan.md",
    "/w/archive/file10.md",
    "/w/archive/file9.md",
  ];
  it("prefers file names, runs and word starts, then shorter paths", () => {
    expect(rankPaths(paths, "readme", 10, "en")).toEqual(["/w/readme.md", "/w/notes/readme.md"]);
    expect(rankPaths(paths, "red", 10, "en")[0]).toBe("/w/readme.md");
    expect(rankPaths(paths, "redplan", 10, "en")).toEqual(["/w/src/red-team/plan.md"]);
  });

  it("breaks exact ties by numeric collation", () => {
    expect(rankPaths(["/a/file10.md", "/a/file9.md"], "file", 10, "en")).toEqual(["/a/file9.md", "/a/file10.md"]);
  });

  it("gives the first paths in order for a blank query and honours the limit", () => {
    expect(rankPaths(paths, " ", 2, "en")).toEqual(paths.slice(0, 2));
    expect(rankPaths(paths, "md", 3, "en")).toHaveLength(3);
  });

  // The engine ranks a workspace's whole index for quick open by the same cases.
  it.each(rankingCases)("$name", ({ paths, query, limit, language, expected }) => {
    expect(rankPaths(paths, query, limit, language)).toEqual(expected);
  });

  it("scores a name match above a path match and drops misses", () => {
    expect(scorePath("/w/docs/guide.md", "guide", "en")!).toBeGreaterThan(1000);
    expect(scorePath("/w/docs/guide.md", "docs", "en")!).toBeLessThan(1000);
    expect(scorePath("/w/docs/guide.md", "zzz", "en")).toBeNull();
    expect(fileName("C:\\a\\b.md")).toBe("b.md");
  });
});

describe("the palette's rows", () => {
  const commands = [command("view.sidebar", "Toggle sidebar"), command("x", "Hidden", { disabled: true })];
  const files = ["/w/plan.md", "/w/notes.md"];
  const recent = ["/elsewhere/diary.md"];
  // The engine's answer for a query over this workspace, ranked as the page ranks.
  const answer = (query: string, workspace: readonly string[] = files) => ({ paths: rankPaths(workspace, query, 50, "en"), total: workspace.length });
  it.each([
    ["commands match", "commands", "side", answer("side"), ["view.sidebar"], []],
    ["disabled commands are left out", "commands", "hidden", answer("hidden"), [], []],
    ["no command falls through to the workspace's files", "commands", "plan", answer("plan"), [], ["/w/plan.md"]],
    ["files mode lists recent files for a blank query", "files", "", answer(""), [], ["/elsewhere/diary.md"]],
    ["files mode searches the workspace", "files", "notes", answer("notes"), [], ["/w/notes.md"]],
    ["a workspace without documents offers the recent files", "files", "dia", answer("dia", []), [], ["/elsewhere/diary.md"]],
    ["no file shows before the engine's first answer", "files", "notes", null, [], []],
  ] as const)("%s", (_name, mode, query, found, ids, paths) => {
    const rows = paletteRows(mode, query, commands, found, recent, "en");
    expect(rows.commands.map((c) => c.id)).toEqual(ids);
    expect(rows.files).toEqual(paths);
  });

  it.each([
    ["/w/a.md", "/w", ""],
    ["/w/sub/a.md", "/w", "sub"],
    ["/work/a.md", "/w", "/work"],
    ["/other/a.md", null, "/other"],
  ])("shows the folder of %s in %s as %j", (path, workspace, folder) => {
    expect(shownFolder(path, workspace)).toBe(folder);
  });
});
