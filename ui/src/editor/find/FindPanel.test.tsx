import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { pageRoot, removeRoot } from "../../../test/mount";
import { addCatalog, changeLanguage } from "../../i18n/catalog";
import { t } from "../../i18n/translate";
import type { Change } from "../../session/documentInfo";
import { FindPanel, type FindRequest } from "./FindPanel";
import type { FindDocument, SearchPlan, SearchTarget } from "./findModel";

beforeAll(() => changeLanguage("en"));
addCatalog("en", {
  "ui.matchPosition": "{{current}} / {{total}}",
  "ui.findStale": "Content changed. Search again.",
  "ui.replacedCount": "Replacements: {{count}}",
  "ui.find": "Find",
  "ui.replace": "Replace",
});
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** A text searched plainly, standing for the engine and the view. */
function fixture(initial: string) {
  const listeners = new Set<() => void>();
  const doc: FindDocument & { text: string } = {
    text: initial,
    info: { id: "d", revision: 0, chars: initial.length, paged: false, language: "en" },
    readOnly: false,
    generation: 0,
    offset: 0,
    end: initial.length,
    flush: () => Promise.resolve(),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  const edit = (changes: readonly Change[]) => {
    for (const c of [...changes].sort((a, b) => b.from - a.from)) doc.text = doc.text.slice(0, c.from) + c.insert + doc.text.slice(c.to);
    doc.generation++;
    doc.info.revision = (doc.info.revision ?? 0) + 1;
    listeners.forEach((l) => l());
  };
  const state = { focused: 0, selection: { from: 0, to: 0, text: "" }, beforeAnswer: null as (() => void) | null };
  const target: SearchTarget = {
    clear: () => undefined,
    async find(query, replacement): Promise<SearchPlan> {
      const matches = [];
      for (let at = doc.text.indexOf(query.pattern); at >= 0; at = doc.text.indexOf(query.pattern, at + 1)) matches.push({ from: at, to: at + query.pattern.length });
      const plan = { revision: doc.info.revision ?? 0, matches, changes: replacement === null ? [] : matches.map((m) => ({ ...m, insert: replacement })), truncated: false };
      state.beforeAnswer?.();
      state.beforeAnswer = null;
      return plan;
    },
    reveal: () => Promise.resolve(),
    replace(changes) {
      edit(changes);
      return true;
    },
    selection: () => state.selection,
    focus: () => void state.focused++,
  };
  return { doc, target, state, edit };
}

describe("the find box", () => {
  let host: HTMLDivElement;
  let root: Root;
  let closed = 0;
  beforeEach(() => {
    ({ host, root } = pageRoot());
    closed = 0;
  });
  afterEach(() => {
    removeRoot(host, root);
  });

  const render = (f: ReturnType<typeof fixture>, request: FindRequest) =>
    act(() =>
      root.render(<FindPanel doc={f.doc} target={f.target} request={request} immersive={false} barsSummoned={false} onClose={() => closed++} />),
    );
  const field = () => host.querySelector<HTMLInputElement>(".find-field input")!;
  const position = () => host.querySelector(".find-position")?.textContent;
  const status = () => host.querySelector(".find-status")?.textContent;
  const key = async (element: HTMLElement, init: KeyboardEventInit) => {
    await act(async () => {
      element.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
    });
  };

  it("seeds from the selection, steps with Enter and Shift+Enter and closes with Escape", async () => {
    const f = fixture("one two one two one");
    f.state.selection = { from: 4, to: 7, text: "two" };
    await render(f, { replace: false });
    expect(field().value).toBe("two");
    expect(document.activeElement).toBe(field());
    await key(field(), { key: "Enter" });
    expect(position()).toBe("1 / 2");
    const spoken = () => host.querySelector("[role=status]")?.textContent;
    expect(spoken()).toBe(t("ui.matchSpoken", { current: 1, total: 2 }));
    await key(field(), { key: "Enter" });
    expect(position()).toBe("2 / 2");
    expect(spoken()).toBe(t("ui.matchSpoken", { current: 2, total: 2 }));
    await key(field(), { key: "Enter", shiftKey: true });
    expect(position()).toBe("1 / 2");
    expect(host.querySelector(".find-replacement")).toBeNull();
    await key(field(), { key: "Escape" });
    expect(closed).toBe(1);
    expect(f.state.focused).toBe(1);
  });

  it("replaces all with Ctrl+Enter in the replacement field and reports a stale answer", async () => {
    const f = fixture("one two one");
    f.state.selection = { from: 0, to: 3, text: "one" };
    await render(f, { replace: true });
    const replacement = host.querySelector<HTMLInputElement>(".find-replacement")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(replacement, "1");
      replacement.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await key(replacement, { key: "Enter", ctrlKey: true });
    expect(f.doc.text).toBe("1 two 1");
    expect(status()).toBe("Replacements: 2");

    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field(), "two");
      field().dispatchEvent(new Event("input", { bubbles: true }));
    });
    f.state.beforeAnswer = () => f.edit([{ from: 0, to: 0, insert: "x" }]);
    await key(field(), { key: "Enter" });
    expect(status()).toBe("Content changed. Search again.");
    expect(position()).toBe("");
  });
});
