import { describe, expect, it } from "vitest";
import { createFileMonitor } from "./fileMonitor";
import type { FileStatus } from "./host";
import { createPendingTrash } from "./pendingTrash";
import { fakeHost, tab, type FakeHost } from "./testing/fakeHost";

const status = (state: FileStatus["state"], token = "1:2:3", part: Partial<FileStatus> = {}): FileStatus => ({
  external: state !== "ready",
  state,
  token,
  message: null,
  ...part,
});

function monitor(host: FakeHost) {
  return createFileMonitor(host, createPendingTrash(host));
}

describe("file events", () => {
  it("polls after the last sequence and reloads the tree only for paths that are not open tabs", async () => {
    const host = fakeHost([tab("a", "/w/a.md")]);
    const answers = [
      [{ sequence: 3, paths: ["/w/a.md"], error: null }],
      [{ sequence: 4, paths: ["/w/new.md"], error: null }, { sequence: 5, paths: [], error: "watch failed" }],
      [],
    ];
    host.answers.set("events", () => answers.shift());
    host.answers.set("statuses", () => ({}));
    const m = monitor(host);
    await m.tick();
    expect(host.treeReloads).toBe(0);
    await m.tick();
    expect(host.treeReloads).toBe(1);
    expect(host.reported.map((e) => (e as Error).message)).toEqual(["watch failed"]);
    await m.tick();
    expect(host.sent.filter((r) => r.type === "events").map((r) => r.after)).toEqual([0, 3, 5]);
  });

  it("keeps its place after a failed poll and reloads themes for a themes path", async () => {
    const host = fakeHost();
    let fail = true;
    host.answers.set("events", () => (fail ? Promise.reject({ code: "Io", message: "x" }) : [{ sequence: 9, paths: ["/d/themes/t/theme.css"], error: null }]));
    const m = monitor(host);
    await m.tick();
    fail = false;
    await m.tick();
    expect(host.reported).toHaveLength(1);
    expect(host.sent.map((r) => r.after)).toEqual([0, 0]);
    expect(host.reloadThemes).toHaveBeenCalledOnce();
  });
});

describe("pollDocuments", () => {
  it("asks only for loaded tabs with a file and follows a renamed one", async () => {
    const host = fakeHost([tab("a", "/w/a.md"), tab("lazy", "/w/b.md", { lazy: true }), tab("new", null)]);
    host.answers.set("statuses", () => ({ "id-a": status("ready", "t", { info: { id: "id-a", path: "/w/renamed.md", name: "renamed.md" } }) }));
    expect(await monitor(host).pollDocuments(host.tabs())).toBe(true);
    expect(host.sent).toEqual([{ type: "statuses", ids: ["id-a"] }]);
    expect(host.openTabs[0]).toMatchObject({ path: "/w/renamed.md", title: "renamed.md", external: false });
  });

  it("takes a changed file into a clean tab, leaves one the writer is typing in", async () => {
    const host = fakeHost([tab("clean", "/w/a.md"), tab("typing", "/w/b.md"), tab("dirty", "/w/c.md", { dirty: true })]);
    host.typing.add("typing");
    host.answers.set("statuses", () => ({ "id-clean": status("changed", "k1"), "id-typing": status("changed", "k2"), "id-dirty": status("changed", "k3") }));
    await monitor(host).pollDocuments(host.tabs());
    expect(host.reloaded).toEqual([{ key: "clean", token: "k1" }]);
    expect(host.openTabs.every((t) => t.external && t.fileStatus?.state === "changed")).toBe(true);
  });

  it("a failed reload marks the file unavailable, a conflict leaves it", async () => {
    const host = fakeHost([tab("a", "/w/a.md"), tab("b", "/w/b.md")]);
    host.answers.set("statuses", () => ({ "id-a": status("changed"), "id-b": status("changed") }));
    host.reloadFromDisk = async (key) => {
      throw key === "a" ? { code: "Io", message: "busy" } : { code: "Conflict", message: "moved on" };
    };
    await monitor(host).pollDocuments(host.tabs());
    expect(host.openTabs.map((t) => t.fileStatus?.state)).toEqual(["unavailable", "changed"]);
  });

  it("a read-only file makes its tab read-only until the file is writable again", async () => {
    const host = fakeHost([tab("a", "/w/a.md"), tab("mine", "/w/m.md", { readOnly: true })]);
    const m = monitor(host);
    host.answers.set("statuses", () => ({ "id-a": status("readonly"), "id-mine": status("readonly") }));
    await m.pollDocuments(host.tabs());
    expect(host.openTabs.map((t) => [t.readOnly, t.readOnlyByFile])).toEqual([[true, true], [true, false]]);
    host.answers.set("statuses", () => ({ "id-a": status("ready"), "id-mine": status("ready") }));
    await m.pollDocuments(host.tabs());
    // The writer's own read-only choice stays.
    expect(host.openTabs.map((t) => t.readOnly)).toEqual([false, true]);
  });

  it("leaves the tabs of pending deletes alone", async () => {
    const host = fakeHost([tab("a", "/w/sub/a.md", { dirty: true }), tab("b", "/w/b.md")]);
    host.answers.set("events", () => []);
    host.answers.set("statuses", () => ({}));
    const trash = createPendingTrash(host);
    await trash.trash([{ path: "/w/sub" }]);
    await createFileMonitor(host, trash).tick();
    expect(host.sent.find((r) => r.type === "statuses")).toEqual({ type: "statuses", ids: ["id-b"] });
    trash.dispose();
  });
});
