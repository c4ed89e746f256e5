import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../services/bridge", () => ({
  request: (req: never) => engine.current.request(req),
  choosePath: async () => null,
  invoke: async () => null,
  listen: () => () => {},
  windowLabel: () => "main",
}));

import { carryAssets } from "./tabs";
import * as store from "./workspace";

let fake: FakeEngine;
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
  store.resetWorkspace();
});
afterEach(() => store.resetWorkspace());

const missing = { code: "Localized", message: { key: "backend.imageMissing", values: { path: "gone.png" } } };

async function openFile(path: string, text: string) {
  fake.file(path, text);
  return (await store.openPath(path))!;
}

describe("pictures carried along by a save to another folder", () => {
  it("applies the engine's link changes as one edit and gathers the warnings into one notice", async () => {
    const session = await openFile("/w/a.md", "![x](x.png) ![y](gone.png) ![z](gone.png)");
    fake.extra.prepareAssets = (req) => ({
      revision: req.revision,
      changes: [{ from: 5, to: 10, insert: "<assets/x.png>" }],
      warnings: [missing, missing],
    });
    await carryAssets(session, "/elsewhere/a.md");
    expect(fake.count("edit")).toBe(1);
    expect(fake.byPath("/w/a.md").text).toBe("![x](<assets/x.png>) ![y](gone.png) ![z](gone.png)");
    expect(session.notices).toHaveLength(1);
    expect(session.notices[0]!.split("\n")).toHaveLength(2);
  });

  it("asks nothing for the same path and stops when the document changed or is shown in sections", async () => {
    const session = await openFile("/w/b.md", "![x](x.png)");
    fake.extra.prepareAssets = (req) => ({ revision: req.revision, changes: [{ from: 5, to: 10, insert: "<assets/x.png>" }], warnings: [] });
    await carryAssets(session, "/w/b.md");
    expect(fake.count("prepareAssets")).toBe(0);

    fake.extra.prepareAssets = (req) => ({ revision: (req.revision as number) + 1, changes: [], warnings: [] });
    await expect(carryAssets(session, "/x/b.md")).rejects.toMatchObject({ key: "ui.assetStale" });

    fake.extra.prepareAssets = (req) => ({ revision: req.revision, changes: [{ from: 5, to: 10, insert: "<assets/x.png>" }], warnings: [] });
    session.info = { ...session.info, paged: true };
    await expect(carryAssets(session, "/x/b.md")).rejects.toMatchObject({ key: "ui.assetPaged" });
    expect(fake.count("edit")).toBe(0);
  });
});
