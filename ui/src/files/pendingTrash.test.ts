import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createPendingTrash, LEAVING_MS, TRASH_DELAY } from "./pendingTrash";
import { fakeHost, tab } from "./testing/fakeHost";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const trashRequests = (host: ReturnType<typeof fakeHost>) => host.sent.filter((r) => r.type === "trash");

describe("pending trash", () => {
  it("sends three deletes as one request 8 s after the last, with one notice", async () => {
    const host = fakeHost();
    const trash = createPendingTrash(host);
    await trash.trash([{ path: "/w/a.md" }]);
    await vi.advanceTimersByTimeAsync(5000);
    await trash.trash([{ path: "/w/b.md" }]);
    await vi.advanceTimersByTimeAsync(5000);
    await trash.trash([{ path: "/w/sub" }]);
    expect(trash.notice()).toEqual({ key: "ui.trashedMany", values: { count: 3 } });
    expect(trash.state.get().count).toBe(3);
    expect(trash.holds("/w/sub/deep.md")).toBe(true);
    expect(trash.holds("/w/subway.md")).toBe(false);
    await vi.advanceTimersByTimeAsync(TRASH_DELAY - 1);
    expect(trashRequests(host)).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(trashRequests(host)).toEqual([{ type: "trash", paths: ["/w/a.md", "/w/b.md", "/w/sub"] }]);
    expect(trash.notice()).toBeNull();
    // Out of sight until the tree has listed again, then forgotten.
    expect(trash.state.get().hidden.has("/w/b.md")).toBe(true);
    await vi.advanceTimersByTimeAsync(LEAVING_MS);
    expect(trash.state.get().hidden.size).toBe(0);
  });

  it("undo within the delay sends nothing and brings every tab back", async () => {
    const host = fakeHost([tab("clean", "/w/sub/a.md"), tab("dirty", "/w/sub/b.md", { dirty: true }), tab("other", "/w/c.md")]);
    host.active = "clean";
    const trash = createPendingTrash(host);
    await trash.trash([{ path: "/w/sub" }]);
    expect(trash.notice()).toEqual({ key: "ui.trashedOne", values: { name: "sub" } });
    expect(host.openTabs.map((t) => t.key)).toEqual(["dirty", "other"]);
    const kept = host.openTabs.find((t) => t.key === "dirty")!;
    expect(kept).toMatchObject({ external: true, fileStatus: { state: "missing", token: "missing" } });
    await vi.advanceTimersByTimeAsync(TRASH_DELAY - 100);
    await trash.undo();
    await vi.advanceTimersByTimeAsync(TRASH_DELAY * 2);
    expect(trashRequests(host)).toHaveLength(0);
    expect(host.openTabs.find((t) => t.key === "dirty")).toMatchObject({ external: false, fileStatus: null });
    expect(host.reopened).toEqual([{ path: "/w/sub/a.md", select: true }]);
    expect(host.active).toBe("clean");
    expect(trash.state.get().hidden.size).toBe(0);
  });

  it("undo of a parked item runs its restore and reopens its tabs at home", async () => {
    const host = fakeHost([tab("t", "/w/dest/.kavelu-replaced-1/a.md")]);
    const restore = vi.fn(async () => {});
    const trash = createPendingTrash(host);
    await trash.trash([{ path: "/w/dest/.kavelu-replaced-1/a.md", home: "/w/dest/a.md", restore }]);
    await trash.undo();
    expect(restore).toHaveBeenCalledOnce();
    expect(host.reopened).toEqual([{ path: "/w/dest/a.md", select: true }]);
  });

  it("brings back only what the engine could not trash and reports the first failure", async () => {
    const host = fakeHost([tab("a", "/w/a.md"), tab("b", "/w/b.md")]);
    const refusal = { code: "Io", message: "locked" };
    host.answers.set("trash", () => [{ path: "/w/b.md", error: refusal }]);
    const trash = createPendingTrash(host);
    await trash.trash([{ path: "/w/a.md" }, { path: "/w/b.md" }]);
    await trash.flush();
    expect(host.reported).toEqual([refusal]);
    expect(host.reopened.map((r) => r.path)).toEqual(["/w/b.md"]);
    expect([...trash.state.get().hidden]).toEqual(["/w/a.md"]);
  });

  it("a failed request brings everything back", async () => {
    const host = fakeHost([tab("a", "/w/a.md")]);
    host.answers.set("trash", () => Promise.reject({ code: "Io", message: "gone" }));
    const trash = createPendingTrash(host);
    await trash.trash([{ path: "/w/a.md" }]);
    await trash.flush();
    expect(host.reported).toHaveLength(1);
    expect(host.openTabs.map((t) => t.path)).toEqual(["/w/a.md"]);
    expect(trash.state.get().hidden.size).toBe(0);
  });
});
