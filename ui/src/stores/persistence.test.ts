import { describe, expect, it, vi } from "vitest";
import { drainOpenedFiles, queuedFolder, SessionPersistence, type PersistedSession, type WindowSnapshot } from "./persistence";
import { EMPTY_LOCATION } from "../session/tabSnapshot";

// The desktop shell as the page meets it: its own measure of the window, in logical pixels.
const shell = vi.hoisted(() => ({ calls: [] as string[] }));
vi.mock("../services/bridge", () => ({
  request: async () => null,
  windowLabel: () => "main",
  inDesktop: () => true,
  callShell: async (name: string) => {
    shell.calls.push(name);
    return { id: "main", width: 700, height: 500, x: 120, y: 90 };
  },
}));

const tab = (key: string, extra: Partial<PersistedSession> = {}): PersistedSession => ({
  key,
  snapshot: () => ({ key, path: `/d/${key}.md`, recoveryId: null, name: `${key}.md`, mode: "writing", location: { ...EMPTY_LOCATION } }),
  ...extra,
});

describe("SessionPersistence", () => {
  it("sends only when the snapshot changed, and again after a failure", async () => {
    let x = 0;
    const sent: WindowSnapshot[] = [];
    let fail = false;
    const persistence = new SessionPersistence(
      async (snapshot) => {
        if (fail) throw new Error("refused");
        sent.push(snapshot);
      },
      async () => ({ id: "main", width: 1320, height: 860, x, y: 0 }),
    );
    await persistence.save([tab("a")], "a", null);
    await persistence.save([tab("a")], "a", null);
    expect(sent).toHaveLength(1);
    x = 1;
    fail = true;
    await expect(persistence.save([tab("a")], "a", null)).rejects.toThrow("refused");
    fail = false;
    await persistence.save([tab("a")], "a", null);
    expect(sent.map((s) => s.x)).toEqual([0, 1]);
  });

  it("flushes every open tab first and leaves out an untouched sample and closed tabs", async () => {
    const order: string[] = [];
    const persistence = new SessionPersistence(async (s) => void order.push(`send:${s.tabs.map((t) => t.key).join(",")}`));
    await persistence.save(
      [
        tab("a", { flush: async () => void order.push("flush:a") }),
        tab("sample", { untouchedSample: true, flush: async () => void order.push("flush:sample") }),
        tab("gone", { closed: true, flush: async () => void order.push("flush:gone") }),
      ],
      "a",
      "/d",
    );
    expect(order).toEqual(["flush:a", "flush:sample", "send:a"]);
  });

  it("records the size and place the shell measures, so the window comes back where it was", async () => {
    const sent: WindowSnapshot[] = [];
    shell.calls.length = 0;
    await new SessionPersistence(async (snapshot) => void sent.push(snapshot)).save([tab("a")], "a", null);
    expect(shell.calls).toEqual(["window.geometry"]);
    expect(sent[0]).toMatchObject({ id: "main", width: 700, height: 500, x: 120, y: 90 });
  });
});

describe("queuedFolder", () => {
  it.each([
    ["/home/w/notes/", "/home/w/notes"],
    ["/", "/"],
    ["/home/w/notes.md", null],
  ])("%s names %s", (path, folder) => expect(queuedFolder(path)).toBe(folder));
});

describe("drainOpenedFiles", () => {
  it("opens every queued path in order, reporting the one that fails", async () => {
    const opened: string[] = [];
    const reported: unknown[] = [];
    const stop = drainOpenedFiles(
      async (path) => {
        if (path === "/bad.md") throw new Error("unreadable");
        opened.push(path);
      },
      (error) => reported.push(error),
      async () => ["/bad.md", "/good.md"],
    );
    await vi.waitFor(() => expect(opened).toEqual(["/good.md"]));
    stop();
    expect(reported).toHaveLength(1);
  });

  it("stops quietly when the engine does not know the request", async () => {
    const fetch = vi.fn(async () => {
      throw { code: "Invalid" };
    });
    const report = vi.fn();
    vi.useFakeTimers();
    drainOpenedFiles(async () => {}, report, fetch, (e) => (e as { code: string }).code === "Invalid");
    await vi.advanceTimersByTimeAsync(2000);
    vi.useRealTimers();
    expect(fetch).toHaveBeenCalledOnce();
    expect(report).not.toHaveBeenCalled();
  });
});
