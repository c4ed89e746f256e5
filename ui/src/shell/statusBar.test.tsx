import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { changeLanguage } from "../i18n/catalog";
import { t } from "../i18n/translate";
import { defaultSettings } from "../services/settings";
import type { DocumentSession } from "../stores/workspace";
import { languageDigits } from "../typography/languages";
import { StatusBar } from "./StatusBar";
import { pageRoot, removeRoot } from "../../test/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
beforeAll(() => changeLanguage("en"));

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = pageRoot());
});
afterEach(() => removeRoot(host, root));

function document(language: string, extra: Record<string, unknown> = {}): DocumentSession {
  return {
    key: "doc",
    info: { path: "/notes/a.md", kind: "markdown", words: 63, readingMinutes: 1, chars: 1234, lines: 12, bytes: 2560, encoding: "utf-8", eol: "LF", language },
    title: "a.md", dirty: false, mode: "writing", readOnly: false, error: null, savedAt: null,
    ...extra,
  } as unknown as DocumentSession;
}

function show(session: DocumentSession, ai: { words: number; ratio: number } | null = null) {
  act(() => root.render(<StatusBar session={session} settings={defaultSettings} ready onConfigure={() => undefined} ai={ai} />));
  if (!host.querySelector(".details-popover")) act(() => host.querySelector<HTMLButtonElement>(".details-button")!.click());
  return { count: host.querySelector(".word-count")!.textContent, facts: [...host.querySelectorAll(".details-facts > li")].map((d) => d.textContent) };
}

describe("the status bar's figures", () => {
  // The language table: Arabic keeps ASCII digits, Egypt writes Arabic-Indic ones, Urdu in India the extended set.
  it.each([
    ["ar", undefined, ["63", "1,234", "21"]],
    ["ar-EG", "arab", ["٦٣", "١٬٢٣٤", "٢١"]],
    ["ur-IN", "arabext", ["۶۳", "۱٬۲۳۴", "۲۱"]],
    ["ur", undefined, ["63", "1,234", "21"]],
  ])("counts a document in %s in its own figures", (language, digits, [words, chars, aiWords]) => {
    expect(languageDigits(language)).toBe(digits);
    const { count, facts } = show(document(language), { words: 21, ratio: 1 / 3 });
    expect(count).toBe(t("ui.wordCount", { count: words }));
    expect(facts).toContain(t("ui.charCount", { count: chars }));
    const percent = new Intl.NumberFormat("en", { style: "percent", numberingSystem: digits ?? "latn" }).format(1 / 3);
    expect(facts).toContain(t("ui.aiWords", { count: aiWords, percent }));
    // The file size stays in ASCII digits in every language.
    expect(facts).toContain("2.5 kB");
  });

  it("notes very long lines, and the opening timings once the document has opened", () => {
    const opening = { start: 1000, parse: 240, ready: 2300 };
    const { facts } = show(document("en", { longLines: true, opening }));
    expect(host.querySelector(".long-lines")?.textContent).toBe(t("ui.longLines"));
    expect(facts).toContain(t("ui.openTiming", { total: "1.3", parse: "0.2" }));
    const opening2 = show(document("en", { opening: { ...opening, ready: 0 } }));
    expect(host.querySelector(".long-lines")).toBeNull();
    expect(opening2.facts.some((f) => f === t("ui.openTiming", { total: "1.3", parse: "0.2" }))).toBe(false);
  });
});
