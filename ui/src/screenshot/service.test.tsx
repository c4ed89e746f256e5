import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { pageRoot, removeRoot } from "../../test/mount";
import { changeLanguage } from "../i18n/catalog";
import { ShortcutField } from "./ShortcutField";
import {
  INSERT_EVENT, screenshotAssetName, takeScreenshots, useScreenshotInserts, useScreenshotShortcut, type ImageAsset, type InsertHooks,
} from "./service";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Request = { type: string } & Record<string, unknown>;

/** The desktop bridge as the page sees it, answering requests from a table and delivering events. */
class FakeDesktop {
  sent: Request[] = [];
  answers: Record<string, (request: Request) => unknown> = {};
  private listeners = new Map<string, Set<(payload: unknown) => void>>();

  install() {
    (globalThis as { __KAVELU__?: unknown }).__KAVELU__ = {
      label: "main",
      invoke: async (_command: string, args: { request: Request }) => {
        this.sent.push(args.request);
        const answer = this.answers[args.request.type];
        return answer ? answer(args.request) : null;
      },
      invokeBody: async () => null,
      shell: async () => null,
      channel: () => ({ id: 1, close() {} }),
      listen: (event: string, handler: (payload: unknown) => void) => {
        const set = this.listeners.get(event) ?? new Set();
        set.add(handler);
        this.listeners.set(event, set);
        return () => set.delete(handler);
      },
    };
  }

  emit(event: string) {
    for (const handler of this.listeners.get(event) ?? []) handler(null);
  }

  kinds(...types: string[]) {
    return this.sent.filter((r) => types.includes(r.type));
  }

  logged() {
    return this.kinds("screenshotLog").map((r) => r.message);
  }
}

let desktop: FakeDesktop;
beforeAll(async () => {
  await changeLanguage("en");
});
beforeEach(() => {
  desktop = new FakeDesktop();
  desktop.install();
});
afterEach(() => {
  delete (globalThis as { __KAVELU__?: unknown }).__KAVELU__;
});

const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});

function hooks(target: { id: string; path?: string | null } | null = { id: "d1", path: "/home/w/notes.md" }) {
  const placed: ImageAsset[] = [];
  const reported: unknown[] = [];
  const kept: [string, string][] = [];
  const given: InsertHooks = {
    target: () => target,
    place: (asset) => placed.push(asset),
    report: (error) => reported.push(error),
    keep: (reason, png) => kept.push([reason, png]),
  };
  return { given, placed, reported, kept };
}

describe("taking pictures in", () => {
  it.each([
    ["/home/w/notes.md", "notes-screenshot.png"],
    ["/home/w/archive.tar.gz", "archive.tar-screenshot.png"],
    ["/home/w/README", "README-screenshot.png"],
    [null, "screenshot.png"],
  ])("the asset name of %s is %s", (path, name) => {
    expect(screenshotAssetName(path)).toBe(name);
  });

  it("three pictures arrive in the order sent, each imported as a numbered asset and placed", async () => {
    let n = 0;
    desktop.answers.screenshotTake = () => ({ pictures: ["A", "B", "C"], failures: [], unsaved: [] });
    desktop.answers.assetImport = () => ({ src: `assets/notes-screenshot-${++n}.png`, name: `notes-screenshot-${n}.png` });
    const { given, placed } = hooks();
    await takeScreenshots(given);
    expect(desktop.kinds("assetImport").map((r) => r.input)).toEqual(
      ["A", "B", "C"].map((base64) => ({ kind: "numbered", name: "notes-screenshot.png", base64 })),
    );
    expect(placed.map((a) => a.src)).toEqual([1, 2, 3].map((i) => `assets/notes-screenshot-${i}.png`));
    expect(desktop.logged()).toContain("took 3 picture(s) and 0 failed save(s)");
  });

  it("a failed save keeps its picture for the window; one without a picture is reported", async () => {
    const failure = { code: "Io", message: "disk full" };
    desktop.answers.screenshotTake = () => ({ pictures: [], failures: [failure, failure], unsaved: ["PNG1"] });
    const { given, kept, reported } = hooks();
    await takeScreenshots(given);
    expect(kept).toEqual([["The screenshot could not be saved: disk full", "PNG1"]]);
    expect(reported).toHaveLength(1);
  });

  it.each([
    ["no document in front: logged, every picture kept", null, "no document to insert the picture into", ["A", "B"], 0],
    ["an import refused: logged, the picture and the rest kept", { id: "d1", path: null }, "inserting failed: ", ["B", "C"], 1],
  ])("%s", async (_, target, line, keptPictures, imports) => {
    desktop.answers.screenshotTake = () => ({ pictures: target ? ["A", "B", "C"] : ["A", "B"] });
    let n = 0;
    desktop.answers.assetImport = () => (++n === 1 ? { src: "assets/screenshot-1.png", name: "screenshot-1.png" } : Promise.reject({ code: "Localized", message: { key: "ui.imageLimit" } }));
    const { given, placed, kept, reported } = hooks(target);
    await takeScreenshots(given);
    expect(placed).toHaveLength(imports);
    expect(kept.map(([, png]) => png)).toEqual(keptPictures);
    expect(reported).toEqual([]);
    expect(desktop.logged().some((m) => String(m).startsWith(line))).toBe(true);
  });
});

describe("the window's hooks", () => {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    ({ host, root } = pageRoot());
  });
  afterEach(() => {
    removeRoot(host, root);
  });

  it("takes once when ready and on every event, one take after another", async () => {
    let open = 0;
    let most = 0;
    desktop.answers.screenshotTake = async () => {
      most = Math.max(most, ++open);
      await new Promise((done) => setTimeout(done, 5));
      open--;
      return { pictures: [] };
    };
    function Window({ ready }: { ready: boolean }) {
      useScreenshotInserts(ready, hooks().given);
      return null;
    }
    act(() => root.render(<Window ready={false} />));
    await settle();
    expect(desktop.kinds("screenshotTake")).toHaveLength(0);
    act(() => root.render(<Window ready />));
    desktop.emit(INSERT_EVENT);
    desktop.emit(INSERT_EVENT);
    await act(() => new Promise((done) => setTimeout(done, 50)));
    expect([desktop.kinds("screenshotTake").length, most]).toEqual([3, 1]);
  });

  it("a hot key another program holds is taken; a late reply for an older key is ignored", async () => {
    const replies: ((value: unknown) => void)[] = [];
    desktop.answers.screenshotShortcut = () => new Promise((done) => replies.push(done));
    const seen: boolean[] = [];
    function Window({ accelerator }: { accelerator: string }) {
      seen.push(useScreenshotShortcut(true, accelerator, () => undefined));
      return null;
    }
    act(() => root.render(<Window accelerator="Control+Alt+S" />));
    act(() => root.render(<Window accelerator="Control+Alt+T" />));
    await settle();
    replies[1]!({ registered: true });
    await settle();
    replies[0]!({ registered: false });
    await settle();
    expect(seen.at(-1)).toBe(false);
    expect(desktop.kinds("screenshotShortcut").map((r) => r.accelerator)).toEqual(["Control+Alt+S", "Control+Alt+T"]);
  });

  describe("the hot key's row", () => {
    const changes: string[] = [];
    const field = () => host.querySelector<HTMLButtonElement>(".shortcut-field")!;
    const key = (code: string, init: KeyboardEventInit = {}) =>
      act(() => void field().dispatchEvent(new KeyboardEvent("keydown", { code, bubbles: true, cancelable: true, ...init })));
    beforeEach(() => {
      changes.length = 0;
      act(() => root.render(<ShortcutField value="Control+Alt+S" label="ui.screenshotRow" onChange={(v) => changes.push(v)} />));
    });

    it("holds the hot key once while listening; a reserved combination shows the hint and keeps listening; Esc gives the default", () => {
      expect(field().textContent).toBe("Ctrl+Alt+S");
      act(() => field().click());
      act(() => field().click());
      expect(desktop.kinds("screenshotShortcutHold")).toHaveLength(1);
      key("ControlLeft", { ctrlKey: true });
      key("KeyS", { ctrlKey: true, shiftKey: true });
      expect(host.querySelector(".shortcut-reserved[role=alert]")).not.toBeNull();
      expect(field().dataset.recording).toBe("");
      key("Escape", { key: "Escape" });
      expect(changes).toEqual(["Control+Alt+S"]);
      expect(desktop.kinds("screenshotShortcut").map((r) => r.accelerator)).toEqual(["Control+Alt+S"]);
      expect(field().dataset.recording).toBeUndefined();
    });

    it("a combination finishes at once; clicking away puts the previous hot key back", () => {
      act(() => field().click());
      key("KeyK", { ctrlKey: true, altKey: true });
      expect(changes).toEqual(["Control+Alt+K"]);
      act(() => field().click());
      act(() => field().dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
      expect(changes).toEqual(["Control+Alt+K"]);
      expect(desktop.kinds("screenshotShortcut").map((r) => r.accelerator)).toEqual(["Control+Alt+K", "Control+Alt+S"]);
    });
  });
});
