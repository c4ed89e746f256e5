import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { pageRoot, removeRoot } from "../../test/mount";
import { addCatalog, changeLanguage } from "../i18n/catalog";
import { SearchPanel, doneStatus, hitExcerpt, statusLine } from "./SearchPanel";

addCatalog("en", {
  "ui.resultCount": "{{count}} results",
  "ui.searchLimit": "limit",
  "ui.cancelled": "Cancelled",
  "ui.unreadableCount": "{{count}} unreadable",
  "ui.searching": "Searching",
  "ui.workspaceSearchHint": "hint",
  "ui.find": "Find",
  "ui.stop": "Stop",
});

beforeAll(() => changeLanguage("en"));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** The desktop bridge as the panel reaches it: searches stay open until the test ends them. */
class FakeBridge {
  readonly label = "main";
  channels = new Map<number, (message: unknown) => void>();
  searches: { id: string; query: Record<string, unknown>; channel: number; finish(): void }[] = [];
  cancels: string[] = [];
  private next = 1;
  invoke = (command: string, args: Record<string, unknown>) => {
    if (command === "search") {
      return new Promise<void>((finish) => this.searches.push({ ...(args as { id: string; query: Record<string, unknown>; channel: number }), finish }));
    }
    const req = args.request as { type: string; id: string };
    if (req.type === "cancelSearch") this.cancels.push(req.id);
    return Promise.resolve(null);
  };
  invokeBody = () => Promise.resolve(null);
  shell = () => Promise.resolve(null);
  listen = () => () => undefined;
  channel = (onMessage: (message: unknown) => void) => {
    const id = this.next++;
    this.channels.set(id, onMessage);
    return { id, close: () => this.channels.delete(id) };
  };
  send(search: number, message: unknown) {
    act(() => this.channels.get(this.searches[search].channel)?.(message));
  }
}

const hit = (n: number, text = `line ${n}\n`) => ({ path: `/w/notes/f${n}.md`, line: n, text });

describe("the workspace search panel", () => {
  let host: HTMLDivElement;
  let root: Root;
  let bridge: FakeBridge;
  let opened: [string, number][];
  beforeEach(() => {
    bridge = new FakeBridge();
    (globalThis as { __KAVELU__?: unknown }).__KAVELU__ = bridge;
    ({ host, root } = pageRoot());
    opened = [];
    act(() => root.render(<SearchPanel onOpen={(path, line) => opened.push([path, line])} />));
  });
  afterEach(() => {
    removeRoot(host, root);
    delete (globalThis as { __KAVELU__?: unknown }).__KAVELU__;
  });

  const status = () => host.querySelector(".search-status")?.textContent;
  const hits = () => [...host.querySelectorAll<HTMLButtonElement>(".search-hit")];
  const find = async (pattern: string) => {
    const field = host.querySelector<HTMLInputElement>(".search-field")!;
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(field, pattern);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => {
      host.querySelector<HTMLFormElement>(".search-form")!.requestSubmit();
    });
  };

  it("writes the status line of a finished search in order", () => {
    const cases: [Parameters<typeof doneStatus>[0], string][] = [
      [{ count: 2000, truncated: true, cancelled: false, errors: 0 }, "2,000 results · limit"],
      [{ count: 4, truncated: false, cancelled: true, errors: 3 }, "4 results · Cancelled · 3 unreadable"],
      [{ count: 0, truncated: false, cancelled: false, errors: 0 }, "0 results"],
    ];
    for (const [done, line] of cases) expect(statusLine(doneStatus(done))).toBe(line);
  });

  it("lists hits as they come, opens one at its line and shows a line end as white space", async () => {
    expect(status()).toBe("hint");
    await find("line");
    expect(status()).toBe("Searching");
    expect(bridge.searches[0].query).toMatchObject({ pattern: "line", regex: false, lang: "en" });
    bridge.send(0, { type: "batch", hits: [hit(1), hit(2)] });
    bridge.send(0, { type: "done", count: 2, cancelled: false, truncated: false, errors: 0 });
    expect(status()).toBe("2 results");
    expect(hits().map((b) => b.title)).toEqual(["/w/notes/f1.md", "/w/notes/f2.md"]);
    expect(hits()[0].querySelector(".search-hit-text")?.textContent).toBe("line 1 ");
    act(() => hits()[1].click());
    expect(opened).toEqual([["/w/notes/f2.md", 2]]);
  });

  it("drops the events of a stopped search and of one replaced by a new search", async () => {
    await find("a");
    bridge.send(0, { type: "batch", hits: [hit(1)] });
    await act(async () => host.querySelectorAll<HTMLButtonElement>(".search-actions button")[1].click());
    expect(bridge.cancels).toEqual([bridge.searches[0].id]);
    expect(status()).toBe("Cancelled");
    bridge.send(0, { type: "batch", hits: [hit(2)] });
    bridge.send(0, { type: "done", count: 2, cancelled: true, truncated: false, errors: 0 });
    expect(status()).toBe("Cancelled");
    expect(hits()).toHaveLength(1);

    await find("b");
    bridge.send(1, { type: "batch", hits: [hit(3)] });
    await find("c");
    expect(bridge.cancels).toEqual([bridge.searches[0].id, bridge.searches[1].id]);
    expect(new Set(bridge.searches.map((s) => s.id)).size).toBe(3);
    bridge.send(1, { type: "batch", hits: [hit(4)] });
    bridge.send(2, { type: "batch", hits: [hit(5)] });
    expect(hits().map((b) => b.title)).toEqual(["/w/notes/f5.md"]);
  });

  it("cancels the running search when the panel goes", async () => {
    await find("a");
    act(() => root.unmount());
    expect(bridge.cancels).toEqual([bridge.searches[0].id]);
    root = createRoot(host);
  });
});

describe("a hit's line", () => {
  const query = { pattern: "harbour", regex: false, caseSensitive: false, wholeWord: false };
  it.each([
    ["a match far into a long line brings it forward", `${"x".repeat(80)} the Harbour was closed`, { cut: true, match: "Harbour", before: "xxxxxxxxxxx the " }],
    ["a match near the start leaves the line whole", "the harbour was closed", { cut: false, match: "harbour", before: "the " }],
    ["no match leaves the line as it is", "nothing here", { cut: false, match: "", before: "nothing here" }],
  ])("%s", (_, text, expected) => {
    expect(hitExcerpt(text, query)).toMatchObject(expected);
  });

  it("finds the match as the search did: case, whole words, a regular expression", () => {
    const line = `${"y".repeat(40)} harbours, Harbour and harbour`;
    expect(hitExcerpt(line, { ...query, caseSensitive: true }).match).toBe("harbour");
    expect(hitExcerpt(line, { ...query, caseSensitive: true, wholeWord: true }).after).toBe("");
    expect(hitExcerpt(line, { ...query, pattern: "Harb\\w+", regex: true, caseSensitive: true }).match).toBe("Harbour");
    expect(hitExcerpt("a ( b", { ...query, pattern: "(", regex: true }).match).toBe("");
  });
});

