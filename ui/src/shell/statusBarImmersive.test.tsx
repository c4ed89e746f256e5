import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { addCatalog, changeLanguage } from "../i18n/catalog";
import { defaultSettings } from "../services/settings";
import { forgetSelection, reportSelection, selectionEditorActive } from "../stores/selectionCount";
import type { DocumentSession } from "../stores/workspace";
import type { UpdateState } from "../updates/updates";
import { StatusBar } from "./StatusBar";
import { pageRoot, removeRoot } from "../../test/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
addCatalog("en", {
  "ui.updateTo": "Update to {{version}}",
  "ui.wordCount": "{{count}} words",
  "ui.selectedCount": "{{count}} words selected",
  "ui.aiShare": "AI {{percent}}",
});
beforeAll(() => changeLanguage("en"));

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = pageRoot());
});
afterEach(() => {
  removeRoot(host, root);
  forgetSelection("doc", "writing");
});

const offer: UpdateState = { phase: "available", version: "0.6.0", dismissed: true, manual: false, running: "0.5.1", latest: false, asked: 0 };
const session = {
  key: "doc",
  info: { path: "/notes/a.md", kind: "markdown", words: 120 },
  title: "a.md",
  dirty: false,
  mode: "writing",
  readOnly: false,
  error: null,
  savedAt: null,
} as unknown as DocumentSession;

function render(immersive: boolean) {
  act(() =>
    root.render(<StatusBar session={session} settings={defaultSettings} ready onConfigure={() => undefined} update={offer} ai={{ words: 5, ratio: 0.25 }} immersive={immersive} />),
  );
}

/** What the bar shows of its passing figures: the count, the AI share, the update entry. */
function shown() {
  return [".word-count", ".ai-share", ".update-entry"].filter((selector) => host.querySelector(selector)).map((s) => s.slice(1));
}

const pointer: Record<"in" | "out", () => void> = {
  in: () => act(() => void document.body.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }))),
  // Leaving the window: "mouseout" with nothing to move to, at a point beyond the page.
  out: () => act(() => void document.body.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: null, clientX: -1, clientY: 5 }))),
};
const all = ["word-count", "ai-share", "update-entry"];

const cases: [string, boolean, () => void, string[]][] = [
  ["outside immersive mode they stay, pointer or not", false, () => pointer.out(), all],
  ["immersive, before the pointer has come", true, () => undefined, []],
  ["immersive, pointer over the window", true, () => pointer.in(), all],
  ["immersive, pointer gone again", true, () => (pointer.in(), pointer.out()), []],
  ["immersive, pointer moving between elements of the page", true, () => {
    pointer.in();
    act(() => void document.body.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: host })));
  }, all],
  ["immersive, pointer away, keyboard in the bar", true, () => act(() => (host.querySelector(".details-button") as HTMLElement).focus()), all],
];

describe("the status bar's passing figures in immersive mode", () => {
  it.each(cases)("%s", (_name, immersive, step, expected) => {
    render(immersive);
    step();
    expect(shown()).toEqual(expected);
  });

  it("hides them again when the keyboard leaves the bar", () => {
    render(true);
    act(() => (host.querySelector(".details-button") as HTMLElement).focus());
    expect(shown()).toEqual(all);
    act(() => (host.querySelector(".details-button") as HTMLElement).blur());
    expect(shown()).toEqual([]);
  });

  it("keeps a selection's count while the pointer is away", () => {
    selectionEditorActive("doc", "writing");
    reportSelection("doc", "writing", { words: 3, minutes: 1, chars: 12, lines: 1 });
    render(true);
    expect(shown()).toEqual(["word-count"]);
    expect(host.querySelector(".word-count")?.textContent).toBe("3 words selected");
  });

  it("shows the update entry again when the pointer comes back", () => {
    render(true);
    pointer.out();
    expect(host.querySelector(".update-entry")).toBeNull();
    pointer.in();
    expect(host.querySelector(".update-entry")?.getAttribute("aria-label")).toBe("Update to 0.6.0");
  });
});
