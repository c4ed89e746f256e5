import { describe, expect, it } from "vitest";
import type { Entry, Folder } from "./folderListing";
import { dropTarget, findByPrefix, focusAfterDelete, rowKey, sortEntries, treeMove, visibleRows } from "./rows";

const file = (path: string): Entry => ({ name: path.split("/").pop()!, path, directory: false });
const dir = (path: string): Entry => ({ ...file(path), directory: true });
const folder = (entries: Entry[], next: number | null = null): Folder => ({ entries, next, loading: false });

const folders = new Map<string, Folder>([
  ["/w", folder([file("/w/b.md"), dir("/w/docs"), file("/w/a.md")], 3)],
  ["/w/docs", folder([file("/w/docs/x.md"), dir("/w/docs/deep")])],
  ["/w/docs/deep", folder([file("/w/docs/deep/y.md")])],
]);
const expanded = new Set(["/w/docs", "/w/docs/deep"]);
const rows = visibleRows("/w", folders, expanded, new Set(), "en");
const keys = rows.map(rowKey);

describe("tree rows", () => {
  it("lists folders first, expanded contents below their folder, and a button for the next page", () => {
    expect(keys).toEqual(["/w/docs", "/w/docs/deep", "/w/docs/deep/y.md", "/w/docs/x.md", "/w/a.md", "/w/b.md", "more:/w"]);
    expect(rows.map((r) => r.depth)).toEqual([0, 1, 2, 1, 0, 0, 0]);
    expect(visibleRows("/w", folders, expanded, new Set(["/w/docs"]), "en").map(rowKey)).toEqual(["/w/a.md", "/w/b.md", "more:/w"]);
  });

  it("sorts numbers by value and letters without regard to case or accents", () => {
    const names = ["file10.md", "file2.md", "Zeta.md", "eclair.md", "Éclair.md", "apple.md"].map((n) => file(`/w/${n}`));
    expect(sortEntries(names, "en").map((e) => e.name)).toEqual(["apple.md", "eclair.md", "Éclair.md", "file2.md", "file10.md", "Zeta.md"]);
  });

  it.each([
    ["Down moves on, the page button counts", 5, "ArrowDown", false, { type: "focus", index: 6 }],
    ["Down stops at the last row", 6, "ArrowDown", false, { type: "focus", index: 6 }],
    ["Up", 4, "ArrowUp", false, { type: "focus", index: 3 }],
    ["Home", 4, "Home", false, { type: "focus", index: 0 }],
    ["End", 0, "End", false, { type: "focus", index: 6 }],
    ["Right on an open folder goes to its first child", 0, "ArrowRight", false, { type: "focus", index: 1 }],
    ["Right on a file does nothing", 4, "ArrowRight", false, { type: "none" }],
    ["Left on an open folder closes it", 1, "ArrowLeft", false, { type: "collapse", path: "/w/docs/deep" }],
    ["Left on a file goes to its folder", 3, "ArrowLeft", false, { type: "focus", index: 0 }],
    ["Left at the top level does nothing", 4, "ArrowLeft", false, { type: "none" }],
    ["right to left swaps the pair", 1, "ArrowRight", true, { type: "collapse", path: "/w/docs/deep" }],
  ] as const)("%s", (_, index, key, rtl, move) => {
    expect(treeMove(rows, index, key, expanded, rtl)).toEqual(move);
  });

  it("Right on a closed folder opens it", () => {
    expect(treeMove(rows, 0, "ArrowRight", new Set(), false)).toEqual({ type: "expand", path: "/w/docs" });
  });

  it("finds the next row by its first letter, wrapping, case folded", () => {
    expect(findByPrefix(rows, 4, "B", "en")).toBe(5);
    expect(findByPrefix(rows, 5, "d", "en")).toBe(0);
    expect(findByPrefix(rows, 0, "d", "en")).toBe(1);
    expect(findByPrefix(rows, 0, "q", "en")).toBe(-1);
  });

  it.each([
    ["a file of the same folder: nothing", file("/w/a.md"), file("/w/b.md"), null],
    ["a file of another folder: into that folder", file("/w/a.md"), file("/w/docs/x.md"), "/w/docs"],
    ["a folder row: into it", file("/w/a.md"), dir("/w/docs"), "/w/docs"],
    ["the workspace from a subfolder", file("/w/docs/x.md"), "workspace", "/w"],
    ["a folder onto its own subfolder: nothing", dir("/w/docs"), dir("/w/docs/deep"), null],
    ["a folder onto itself: nothing", dir("/w/docs"), dir("/w/docs"), null],
    ["outside the tree: nothing", file("/w/a.md"), null, null],
  ] as const)("dragging onto %s", (_, dragged, over, target) => {
    expect(dropTarget(dragged, over, "/w")).toBe(target);
  });

  it("moves the focus off a deleted row to the next row outside it, or forgets it", () => {
    expect(focusAfterDelete(rows, "/w/docs", "/w/docs")).toBe("/w/a.md");
    expect(focusAfterDelete(rows, "/w/b.md", "/w/b.md")).toBe("more:/w");
    expect(focusAfterDelete(rows, "/w/docs/x.md", "/w/docs")).toBeNull();
    expect(focusAfterDelete(rows, "/w/a.md", "/w/docs")).toBe("/w/a.md");
  });
});
