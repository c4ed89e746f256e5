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

  // A change elsewhere lists the open folders again while the writer presses "Show more":
  // whichever comes first, the press brings the next page once, and a quiet listing of
  // the rows already shown never shows the folder loading.
  it.each([
    ["pressed while the folder is listed again", ["refresh", "more"]],
    ["pressed just before the folder is listed again", ["more", "refresh"]],
    ["pressed twice while the folder is listed again", ["refresh", "more", "more"]],
  ] as const)("Show more %s brings the next page once", async (_, steps) => {
    const { sent, request } = engine();
    const held: (() => void)[] = [];
    let holding = false;
    const slow = <T,>(r: Request) => (holding ? new Promise<void>((go) => held.push(go)).then(() => request<T>(r)) : request<T>(r));
    const listing = createFolderListing(slow, () => {}, () => "en");
    const folder = () => listing.folders.get().get("/w")!;
    await listing.list("/w");
    sent.length = 0;
    holding = true;
    const loading: boolean[] = [];
    const calls = steps.map((step) => {
      const call = step === "refresh" ? listing.refresh("/w") : listing.more("/w");
      loading.push(folder().loading);
      return call;
    });
    expect(loading).toEqual(steps.map((step, i) => step === "more" || steps.slice(0, i).includes("more")));
    holding = false;
    while (held.length > 0) {
      held.shift()!();
      await new Promise((done) => setTimeout(done, 0));
    }
    await Promise.all(calls);
    expect(folder()).toMatchObject({ next: 400, loading: false });
    expect(folder().entries.map((e) => e.name)).toEqual(names.slice(0, 400));
    expect(sent.map((r) => r.offset).at(-1)).toBe(200);
  });

  it("reports a failed page", async () => {
    const failures: unknown[] = [];
    const listing = createFolderListing(() => Promise.reject({ code: "Io", message: "denied" }), (e) => failures.push(e), () => "en");
    await listing.list("/w");
    expect(failures).toHaveLength(1);
    expect(listing.folders.get().get("/w")).toMatchObject({ entries: [], next: null, loading: false });
  });
});
