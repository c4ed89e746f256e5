import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFileOperations } from "./fileOperations";
import { createPendingTrash } from "./pendingTrash";
import { fakeHost, tab, type FakeHost } from "./testing/fakeHost";

const taken = { code: "Invalid", message: { key: "backend.nameTaken", values: { name: "a.md" } } };

function setUp(host: FakeHost) {
  const trash = createPendingTrash(host);
  return { trash, ops: createFileOperations(host, trash) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("moving", () => {
  it("asks when the name is taken and repeats the move with the answer", async () => {
    const host = fakeHost([tab("a", "/w/a.md")]);
    host.answers.set("movePath", (r) => (r.collision ? { path: "/w/d/a 2.md", replaced: null, broken: [] } : Promise.reject(taken)));
    const { ops } = setUp(host);
    const moving = ops.movePath("/w/a.md", "/w/d");
    await vi.waitFor(() => expect(ops.question.get()).not.toBeNull());
    expect(ops.question.get()).toMatchObject({ name: "a.md", folder: "d" });
    ops.question.get()!.answer("keepBoth");
    await moving;
    expect(host.sent.map((r) => r.collision)).toEqual([undefined, "keepBoth"]);
    expect(host.openTabs[0]!.path).toBe("/w/d/a 2.md");
    expect(ops.question.get()).toBeNull();
  });

  it("cancel ends the move and an answered move's failure reaches the caller", async () => {
    const host = fakeHost();
    host.answers.set("movePath", () => Promise.reject(taken));
    const { ops } = setUp(host);
    const moving = ops.movePath("/w/a.md", "/w/d");
    await vi.waitFor(() => expect(ops.question.get()).not.toBeNull());
    ops.question.get()!.answer("cancel");
    await expect(moving).resolves.toBeUndefined();
    expect(host.sent).toHaveLength(1);
    await expect(ops.movePath("/w/a.md", "/w/d", "replace")).rejects.toBe(taken);
  });

  it("replace parks the old item in the pending trash; undo moves both back", async () => {
    const host = fakeHost([tab("moved", "/w/a.md"), tab("old", "/w/d/a.md")]);
    const parked = "/w/d/.kavelu-replaced-1/a.md";
    host.answers.set("movePath", (r) => (r.collision === "replace" ? { path: "/w/d/a.md", replaced: parked, broken: [] } : { path: "", replaced: null, broken: [] }));
    const { ops, trash } = setUp(host);
    await ops.movePath("/w/a.md", "/w/d", "replace");
    // The replaced item's clean tab closed with it; the moved tab took its place.
    expect(host.openTabs.map((t) => [t.key, t.path])).toEqual([["moved", "/w/d/a.md"]]);
    expect(trash.state.get().pending).toEqual([parked]);
    await trash.undo();
    expect(host.sent.slice(1).map((r) => [r.from, r.to])).toEqual([
      ["/w/d/a.md", "/w"],
      [parked, "/w/d"],
    ]);
    expect(host.openTabs.map((t) => [t.key, t.path])).toEqual([
      ["moved", "/w/a.md"],
      ["old", "/w/d/a.md"],
    ]);
    expect(host.sent.some((r) => r.type === "trash")).toBe(false);
  });

  it("shows the broken links of a moved document and opens the first in the source", async () => {
    const host = fakeHost();
    host.showInSource = vi.fn(async () => {});
    host.answers.set("movePath", () => ({ path: "/w/d/n.md", replaced: null, broken: [3, 3, 9] }));
    const { ops } = setUp(host);
    await ops.movePath("/w/n.md", "/w/d");
    expect(ops.brokenLinks.get()).toEqual({ path: "/w/d/n.md", count: 3, line: 3 });
    await ops.showInSource("/w/d/n.md", 3);
    expect(host.showInSource).toHaveBeenCalledWith("/w/d/n.md", 3);
    expect(ops.brokenLinks.get()).toBeNull();
  });
});

describe("renaming and folders", () => {
  it("renames an open file through its tab and a folder by path, tabs following", async () => {
    const host = fakeHost([tab("a", "/w/notes/a.md"), tab("b", "/w/b.md")]);
    host.renameTab = vi.fn(async () => "/w/final.md");
    host.answers.set("renamePath", () => "/w/old.stuff");
    const { ops } = setUp(host);
    expect(await ops.renameFile("/w/b.md", "final")).toBe("/w/final.md");
    expect(host.renameTab).toHaveBeenCalledWith("b", "final");
    expect(await ops.renameFile("/w/notes", "old.stuff")).toBe("/w/old.stuff");
    expect(host.openTabs[0]!.path).toBe("/w/old.stuff/a.md");
  });

  it.each([
    ["C:\\w", "C:\\w\\New folder"],
    ["/w/", "/w/New folder"],
    ["/", "/New folder"],
  ])("a new folder in %s is asked for as %s", async (folder, asked) => {
    const host = fakeHost();
    host.answers.set("createDirectory", (r) => r.path);
    const { ops } = setUp(host);
    expect(await ops.newFolderIn(folder, "New folder")).toBe(asked);
  });

  it("opening a workspace first sends what waits for the trash", async () => {
    const host = fakeHost();
    host.setWorkspace = vi.fn();
    host.answers.set("workspace", () => "/resolved/w");
    const { ops, trash } = setUp(host);
    await trash.trash([{ path: "/old/x.md" }]);
    await ops.workspaceOpen("/w");
    expect(host.sent.map((r) => r.type)).toEqual(["trash", "workspace"]);
    expect(host.setWorkspace).toHaveBeenCalledWith("/resolved/w");
  });
});
