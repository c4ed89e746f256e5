import { describe, expect, it } from "vitest";
import type { Request } from "../services/bridge";
import { createFolderListing, type Entry } from "./folderListing";
import { rowKey, visibleRows } from "./rows";

const PAGE = 200;
const names = Array.from({ length: 450 }, (_, i) => `note${449 - i}.md`);

function engine() {
  const sent: Request[] = [];
  const request = async <T,>(r: Request): Promise<T> => {
    sent.push(r);
    const offset = r.offset as number;
    const entries: Entry[] = names.slice(offset, offset + PAGE).map((name) => ({ name, path: `/w/${name}`, directory: false }));
    const next = offset + PAGE < names.length ? offset + PAGE : null;
    return { entries, next } as T;
  };
  return { sent, request };
}

describe("folder listing", () => {
  it("shows 200 of 450 entries, then all of them sorted after two more pages", async () => {
    const { sent, request } = engine();
    const listing = createFolderListing(request, () => {}, () => "en");
    const shown = () => visibleRows("/w", listing.folders.get(), new Set(), new Set(), "en");
    await listing.list("/w");
    expect(shown()).toHaveLength(201);
    expect(rowKey(shown()[200]!)).toBe("more:/w");
    await listing.more("/w");
    await listing.more("/w");
    const rows = shown();
    expect(rows).toHaveLength(450);
    expect(rows.every((r) => r.kind === "entry")).toBe(true);
    expect(rows.slice(0, 3).map(rowKey)).toEqual(["/w/note0.md", "/w/note1.md", "/w/note2.md"]);
    expect(rowKey(rows[449]!)).toBe("/w/note449.md");
    expect(sent.map((r) => [r.offset, r.language])).toEqual([[0, "en"], [200, "en"], [400, "en"]]);
    // A complete folder asks for nothing more.
    await listing.more("/w");
    expect(sent).toHaveLength(3);
  });

  it("listing again starts over, and a late answer of an older listing is dropped", async () => {
    const answers: ((value: unknown) => void)[] = [];
    const request = <T,>() => new Promise<T>((resolve) => answers.push(resolve as (value: unknown) => void));
    const listing = createFolderListing(request, () => {}, () => "en");
    void listing.list("/w");
    const second = listing.list("/w");
    answers[1]!({ entries: [{ name: "new.md", path: "/w/new.md", directory: false }], next: null });
    await second;
    answers[0]!({ entries: [{ name: "old.md", path: "/w/old.md", directory: false }], next: null });
    await Promise.resolve();
    expect(listing.folders.get().get("/w")!.entries.map((e) => e.name)).toEqual(["new.md"]);
  });

  it("listing again after a change keeps the rows Show more brought, shown at once", async () => {
    const { sent, request } = engine();
    const listing = createFolderListing(request, () => {}, () => "en");
    await listing.list("/w");
    await listing.more("/w");
    const shown: number[] = [];
    listing.folders.subscribe(() => shown.push(listing.folders.get().get("/w")!.entries.length));
    sent.length = 0;
    await listing.refresh("/w");
    expect(sent.map((r) => r.offset)).toEqual([0, 200]);
    expect(shown.at(-1)).toBe(400);
    expect(shown.filter((n) => n < 400)).toEqual([]);
    expect(listing.folders.get().get("/w")).toMatchObject({ next: 400, loading: false });
    expect(listing.folders.get().get("/w")!.entries.map((e) => e.name)).toEqual(names.slice(0, 400));
  });

  it("reports a failed page", async () => {
    const failures: unknown[] = [];
    const listing = createFolderListing(() => Promise.reject({ code: "Io", message: "denied" }), (e) => failures.push(e), () => "en");
    await listing.list("/w");
    expect(failures).toHaveLength(1);
    expect(listing.folders.get().get("/w")).toMatchObject({ entries: [], next: null, loading: false });
  });
});
