import { act, useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { mount } from "../../test/mount";

const request = vi.fn();
vi.mock("../services/bridge", async (original) => ({
  ...(await original<typeof import("../services/bridge")>()),
  request: (...args: unknown[]) => request(...args),
}));

import { changeLanguage } from "../i18n/catalog";
import { t } from "../i18n/translate";
import { defaultSettings, resetSettings, type Settings } from "../services/settings";
import { AppearanceSettings, shownMeasure, type AppearanceSettingsProps } from "./AppearanceSettings";
import { ChoiceRow } from "./ChoiceRow";
import { Disclosure, FOLD_PREFIX, foldOpen } from "./Disclosure";
import { Fonts, TypePresets } from "./Fonts";
import { arrangeChecks, checkLanguageNames } from "./languageChecks";
import { patternLicenceText, patternSetName } from "./Licences";
import { SpacingRow } from "./SpacingRow";
import { RESET_DELAY, SettingsReset, type ResetOffer } from "./useSettingsReset";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeAll(() => changeLanguage("en"));
const stats = { files: 2, versions: 5, bytes: 3072 };
beforeEach(() => {
  request.mockReset();
  request.mockImplementation(async (r?: { type: string }) => (r?.type === "historyStats" ? stats : null));
  localStorage.clear();
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  document.body.replaceChildren();
});

const toggle = (host: ParentNode, name: string) => host.querySelector<HTMLButtonElement>(`[data-fold="${name}"] > .disclosure-toggle`)!;

describe("folds", () => {
  it.each([
    ["open", true],
    ["opened", false],
    ["OPEN", false],
    [null, false],
  ])("an entry of %j starts the fold open: %s", (stored, open) => {
    if (stored !== null) localStorage.setItem(`${FOLD_PREFIX}display`, stored);
    expect(foldOpen("display")).toBe(open);
    const { host, unmount } = mount(<Disclosure name="display" label="More">{() => <p className="inside">x</p>}</Disclosure>);
    expect(!!host.querySelector(".inside")).toBe(open);
    expect(toggle(host, "display").getAttribute("aria-expanded")).toBe(String(open));
    unmount();
  });

  it("writes open, removes the entry on closing, and the next page opens the fold as it was left", () => {
    const first = mount(<Disclosure name="advanced" label="Advanced">content</Disclosure>);
    act(() => toggle(first.host, "advanced").click());
    expect(localStorage.getItem(`${FOLD_PREFIX}advanced`)).toBe("open");
    first.unmount();
    const second = mount(<Disclosure name="advanced" label="Advanced">content</Disclosure>);
    expect(toggle(second.host, "advanced").getAttribute("aria-expanded")).toBe("true");
    act(() => toggle(second.host, "advanced").click());
    expect(localStorage.getItem(`${FOLD_PREFIX}advanced`)).toBeNull();
    second.unmount();
  });

  it("an unreadable storage counts as closed, and a storage refusing writes still opens and closes the fold", () => {
    localStorage.setItem(`${FOLD_PREFIX}languages`, "open");
    const refuse = () => {
      throw new DOMException("denied", "SecurityError");
    };
    vi.stubGlobal("localStorage", { getItem: refuse, setItem: refuse, removeItem: refuse });
    const { host, unmount } = mount(<Disclosure name="languages" label="Other">{() => <p className="inside" />}</Disclosure>);
    expect(host.querySelector(".inside")).toBeNull();
    act(() => toggle(host, "languages").click());
    expect(host.querySelector(".inside")).not.toBeNull();
    act(() => toggle(host, "languages").click());
    expect(host.querySelector(".inside")).toBeNull();
    unmount();
  });
});

describe("language checks", () => {
  it.each([
    // language at hand, interface, shown directly, in the fold
    ["th", "en", ["thaiSegmentation", "markdownKeysPassThrough"], ["hyphenate", "invertedMarks"]],
    ["es", "en", ["hyphenate", "invertedMarks"], ["thaiSegmentation", "markdownKeysPassThrough"]],
    ["es-MX", "en", ["hyphenate", "invertedMarks"], ["thaiSegmentation", "markdownKeysPassThrough"]],
    ["ru", "en", ["hyphenate", "markdownKeysPassThrough"], ["thaiSegmentation", "invertedMarks"]],
    ["de", "en", ["hyphenate"], ["thaiSegmentation", "invertedMarks", "markdownKeysPassThrough"]],
    ["de", "ru", ["hyphenate", "markdownKeysPassThrough"], ["thaiSegmentation", "invertedMarks"]],
    ["ja", "en", [], ["hyphenate", "thaiSegmentation", "invertedMarks", "markdownKeysPassThrough"]],
  ])("%s with the interface in %s", (language, ui, relevant, other) => {
    expect(arrangeChecks(language, ui)).toEqual({ relevant, other });
  });

  it("names the languages a check is for in themselves", () => {
    expect(checkLanguageNames("thaiSegmentation")).toBe("ไทย");
    expect(checkLanguageNames("invertedMarks")).toBe("Español");
    expect(checkLanguageNames("markdownKeysPassThrough")).toBe("Русский、ไทย");
    expect(checkLanguageNames("hyphenate").split("、")).toContain("Deutsch");
  });

  it("titles the part with the document's language, or plainly when it is undetermined; other checks wait in their fold", () => {
    const thai = mount(<AppearanceSettings {...pageProps({ session: { info: { language: "th" } } })} />);
    const part = thai.host.ownerDocument.querySelector(".settings-language")!;
    expect(part.querySelector(".settings-group-title")!.textContent).toBe("Language · Thai");
    const direct = [...part.querySelectorAll(":scope > .settings-check")].map((label) => label.textContent);
    expect(direct).toEqual(["Break Thai lines between words", "Markdown keys on Cyrillic and Thai layouts (` # [ ] >)"]);
    act(() => toggle(part, "languages").click());
    expect([...part.querySelectorAll(".disclosure-content .settings-check")].map((l) => l.textContent)[1]).toBe("Add ¿ and ¡ in Spanish · Español");
    thai.unmount();
    const unknown = mount(<AppearanceSettings {...pageProps({ session: { info: { language: "und" } } })} />);
    expect(document.querySelector(".settings-language .settings-group-title")!.textContent).toBe("Language");
    unknown.unmount();
  });
});

describe("the reset", () => {
  function host(first: Settings) {
    let current = first;
    const stored: Settings[] = [];
    const report = vi.fn();
    const offers: ResetOffer[] = [];
    const reset = new SettingsReset(
      () => ({
        settings: () => current,
        configure: async (record) => {
          stored.push(record);
          current = record;
        },
        report,
      }),
      (offer) => offers.push(offer),
    );
    return { reset, stored, report, offers, change: (patch: Partial<Settings>) => (current = { ...current, ...patch }) };
  }
  const mine: Settings = { ...defaultSettings, language: "de", immersive: false, spacing: 5, spacingChosen: true, shortcuts: { "document.save": "mod+alt+s" }, mode: "source", defaultAppAskedAt: 77, exportTemplates: { de: "din" } };

  it("reset twice, then one undo stores the record from before the first reset", async () => {
    vi.useFakeTimers();
    const { reset, stored, offers, change } = host(mine);
    reset.reset();
    change({ typewriter: true });
    vi.advanceTimersByTime(RESET_DELAY - 1);
    reset.reset();
    vi.advanceTimersByTime(RESET_DELAY - 1);
    expect(reset.offer).toEqual({ offered: true, raised: 2 });
    reset.undo();
    await Promise.resolve();
    expect(stored.at(-1)).toEqual(mine);
    expect(reset.offer.offered).toBe(false);
    expect(offers.map((o) => o.raised)).toEqual([1, 2, 2]);
  });

  it("keeps the language, the view, the time of the offer and the export choices; the shortcuts go back", async () => {
    const { reset, stored } = host(mine);
    reset.reset();
    await Promise.resolve();
    expect(stored[0]).toEqual(resetSettings(mine));
    expect([stored[0]!.language, stored[0]!.mode, stored[0]!.defaultAppAskedAt, stored[0]!.exportTemplates, stored[0]!.shortcuts]).toEqual(["de", "source", 77, { de: "din" }, {}]);
  });

  it.each([
    ["the time runs out", () => vi.advanceTimersByTime(RESET_DELAY)],
    ["the notice is dismissed", (reset: SettingsReset) => reset.forget()],
  ])("after %s nothing can be undone", async (_, end) => {
    vi.useFakeTimers();
    const { reset, stored } = host(mine);
    reset.reset();
    end(reset);
    expect(reset.offer.offered).toBe(false);
    reset.undo();
    await Promise.resolve();
    expect(stored).toHaveLength(1);
  });

  it("reports a failed store", async () => {
    const report = vi.fn();
    const failure = new Error("refused");
    const reset = new SettingsReset(() => ({ settings: () => mine, configure: () => Promise.reject(failure), report }), () => undefined);
    reset.reset();
    await vi.waitFor(() => expect(report).toHaveBeenCalledWith(failure));
  });
});

function pageProps(part: Partial<AppearanceSettingsProps> = {}): AppearanceSettingsProps {
  return {
    settings: { ...defaultSettings },
    loading: false,
    themes: [],
    defaultApp: null,
    defaultAppPending: null,
    session: null,
    onChange: vi.fn(),
    onClose: vi.fn(),
    onReloadThemes: vi.fn(),
    onError: vi.fn(),
    ...part,
  };
}

describe("the settings page", () => {
  it("offers the line lengths, showing a length of its own as no limit", () => {
    expect([0, 60, 66, 72, 80, 70, -1].map(shownMeasure)).toEqual([0, 60, 66, 72, 80, 0, 0]);
    const onChange = vi.fn();
    const { host, unmount } = mount(<ChoiceRow label="Line length" value={66} options={[{ id: 0, label: "No limit" }, { id: 66, label: "66" }]} onChange={onChange} />);
    const select = host.querySelector("select")!;
    expect(select.selectedOptions[0]!.textContent).toBe("66");
    act(() => {
      select.value = "0";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(onChange).toHaveBeenCalledWith(0);
    unmount();
  });

  it("keeps the focus unit's place while focus mode is off", () => {
    const page = mount(<AppearanceSettings {...pageProps()} />);
    const place = document.querySelector(".settings-focus-unit")!;
    expect(place.hasAttribute("data-hidden")).toBe(true);
    expect(place.querySelector("select")).toBeNull();
    page.rerender(<AppearanceSettings {...pageProps({ settings: { ...defaultSettings, focusParagraph: true } })} />);
    expect(document.querySelector(".settings-focus-unit select")).not.toBeNull();
    page.unmount();
  });

  it("shows the default-app controls only where the system can tell and change it, and no AI row without the AI features", () => {
    const status = { supported: true, isDefault: false, textDefault: true, refused: false };
    const onSetDefaultApp = vi.fn();
    localStorage.setItem(`${FOLD_PREFIX}advanced`, "open");
    const page = mount(<AppearanceSettings {...pageProps({ defaultApp: status, onSetDefaultApp, onSetTextDefaultApp: vi.fn(), onShortcuts: vi.fn() })} />);
    const markdown = document.querySelector<HTMLButtonElement>(".default-app-markdown")!;
    expect([markdown.textContent, markdown.disabled]).toEqual(["Make Kavelu the default app", false]);
    expect(document.querySelector<HTMLButtonElement>(".default-app-text")!.disabled).toBe(true);
    act(() => markdown.click());
    expect(onSetDefaultApp).toHaveBeenCalledTimes(1);
    page.rerender(<AppearanceSettings {...pageProps({ defaultApp: status, defaultAppPending: "text", onSetDefaultApp, onShortcuts: vi.fn() })} />);
    expect(document.querySelector<HTMLButtonElement>(".default-app-markdown")!.disabled).toBe(true);
    expect(document.querySelector(".default-app-text")).toBeNull();
    expect([...document.querySelectorAll(".settings-entry")].map((row) => row.textContent)).toEqual(["Keyboard shortcuts›"]);
    page.rerender(<AppearanceSettings {...pageProps({ defaultApp: { ...status, supported: false } })} />);
    expect(document.querySelector(".settings-default-app")).toBeNull();
    expect(document.querySelector(".settings-entries")).toBeNull();
    page.unmount();
  });

  it("reads the selection toolbar's automatic choice by whether the AI features are offered", () => {
    localStorage.setItem(`${FOLD_PREFIX}display`, "open");
    const page = mount(<AppearanceSettings {...pageProps()} />);
    const first = () => [...document.querySelectorAll(".choice-row")].find((row) => row.textContent!.startsWith("Selection toolbar"))!.querySelector("option")!.textContent;
    expect(first()).toBe("Automatic: in immersive mode only");
    page.rerender(<AppearanceSettings {...pageProps({ aiOffered: true })} />);
    expect(first()).toBe("Automatic: AI actions, everything in immersive mode");
    page.unmount();
  });

  it("asks the history statistics once and clears only after the question is answered", async () => {
    const onChange = vi.fn();
    const page = mount(<AppearanceSettings {...pageProps({ onChange })} />);
    await act(async () => undefined);
    expect(document.querySelector(".history-stats")!.textContent).toBe(" · files: 2 · versions: 5 · 3 kB");
    const clear = document.querySelector<HTMLButtonElement>(".history-clear")!;
    act(() => clear.click());
    const question = document.querySelector(".history-clear-dialog")!;
    expect(question.textContent).toContain("Delete every kept version? Files: 2 · versions: 5 · 3 kB. This cannot be undone.");
    expect(document.activeElement?.getAttribute("data-answer")).toBe("cancel");
    // Escape answers the question alone: the page stays.
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    await act(() => new Promise((done) => setTimeout(done, 250)));
    expect(document.querySelector(".history-clear-dialog")).toBeNull();
    expect(document.querySelector(".settings-page")).not.toBeNull();
    expect(document.activeElement).toBe(clear);
    expect(request.mock.calls.map(([r]) => r?.type)).toEqual(["historyStats"]);

    act(() => clear.click());
    act(() => document.querySelector<HTMLButtonElement>('[data-answer="clear"]')!.click());
    await act(() => new Promise((done) => setTimeout(done, 120)));
    expect(request.mock.calls.map(([r]) => r?.type)).toEqual(["historyStats", "historyClear"]);
    expect(document.querySelector(".history-stats")!.textContent).toBe(" · files: 0 · versions: 0 · 0 kB");
    expect(clear.disabled).toBe(true);
    page.unmount();
  });

  it.each(["en", "de", "es", "fr", "pt-BR"])("asks about one file and one version without a plural in %s", async (language) => {
    await changeLanguage(language);
    try {
      const text = t("ui.historyClearConfirm", { files: 1, versions: 1, size: "1 kB" });
      expect(text).not.toMatch(/\b1 (files|versions|Dateien|Versionen|archivos|versiones|fichiers|arquivos|versões)\b/);
      expect(text).toContain("1");
    } finally {
      await changeLanguage("en");
    }
  });

  it("hides the history rows while the engine does not handle the history yet", async () => {
    request.mockImplementation(async () => Promise.reject({ code: "Invalid", message: "the request kind `historyStats` is not handled yet" }));
    const onError = vi.fn();
    const page = mount(<AppearanceSettings {...pageProps({ onError })} />);
    await act(async () => undefined);
    expect(document.querySelector(".history-settings")).toBeNull();
    expect(onError).not.toHaveBeenCalled();
    page.unmount();
  });
});

describe("fonts", () => {
  it("lists the faces in order, resets them and applies a type preset", () => {
    const onChange = vi.fn();
    const fonts = mount(<Fonts settings={{ interfaceFont: "inter", writingFont: "atkinson", codeFont: "nope" }} onChange={onChange} loading />);
    const selects = [...fonts.host.querySelectorAll("select")];
    expect(selects.map((s) => [...s.options].map((o) => o.value))).toEqual([
      ["system", "noto-sans", "inter"],
      ["system", "noto-sans", "inter", "noto-serif", "mono", "atkinson", "pretendard"],
      ["system", "jetbrains-mono"],
    ]);
    expect(selects[2]!.value).toBe("system");
    expect(fonts.host.querySelector("[role=status]")!.textContent).toBe("Loading fonts…");
    act(() => fonts.host.querySelector<HTMLButtonElement>("button")!.click());
    expect(onChange).toHaveBeenLastCalledWith({ interfaceFont: "system", writingFont: "system", codeFont: "system" });
    fonts.unmount();
    const presets = mount(<TypePresets settings={{ writingFont: "noto-serif", spacing: 2 }} onChange={onChange} />);
    expect([...presets.host.querySelectorAll("button[aria-pressed=true]")].map((b) => b.textContent)).toEqual(["Serif"]);
    act(() => presets.host.querySelectorAll<HTMLButtonElement>("button")[2]!.click());
    expect(onChange).toHaveBeenLastCalledWith({ writingFont: "mono", spacing: 2, spacingChosen: true });
    presets.unmount();
  });

  it("builds the licence folds only once opened, the pattern sets' with their languages and licences", async () => {
    localStorage.setItem(`${FOLD_PREFIX}advanced`, "open");
    const page = mount(<AppearanceSettings {...pageProps()} />);
    await act(async () => undefined);
    const fonts = document.querySelector(".font-licences")!;
    expect(fonts.querySelector(".disclosure-content")).toBeNull();
    act(() => fonts.querySelector<HTMLButtonElement>(".disclosure-toggle")!.click());
    expect([...fonts.querySelectorAll(".disclosure-content .disclosure-toggle")].map((b) => b.textContent)).toContain("▸Inter · OFL 1.1");
    expect(fonts.querySelectorAll(".disclosure-content .disclosure")).toHaveLength(6);
    const patterns = document.querySelector(".pattern-licences")!;
    act(() => patterns.querySelector<HTMLButtonElement>(".disclosure-toggle")!.click());
    // Every set loads before any is listed.
    for (let tries = 0; tries < 100 && patterns.querySelectorAll(".disclosure-content .disclosure").length === 0; tries++) {
      await act(() => new Promise((done) => setTimeout(done, 50)));
    }
    expect(patterns.querySelectorAll(".disclosure-content .disclosure")).toHaveLength(9);
    const titles = [...patterns.querySelectorAll(".disclosure-content .disclosure-toggle")].map((b) => b.textContent!.slice(1));
    expect(titles[0]).toBe("German (1996) · MIT");
    expect(titles.at(-1)).toBe("Thai · Unicode-3.0");
    page.unmount();
    expect(patternSetName("en-gb", "en")).toBe("British English");
    expect(patternLicenceText({ copyright: "C", notice: "N", source: "S" })).toBe("C\n\nN\n\nS");
  });
});

describe("the spacing slider", () => {
  it("sends every step reached while dragging, marks the default tick and names the step", () => {
    const onChange = vi.fn();
    // The page shows the record it is given: the step comes back as the value.
    function Live() {
      const [value, setValue] = useState(0);
      return <SpacingRow value={value} onChange={(patch) => (onChange(patch), setValue(patch.spacing))} />;
    }
    const row = mount(<Live />);
    const slider = row.host.querySelector<HTMLInputElement>("input[type=range]")!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    for (const step of [0, 1, 1, 2, 3, 4, 5, 6, 7, 8]) {
      act(() => {
        setter.call(slider, String(step));
        slider.dispatchEvent(new Event("input", { bubbles: true }));
      });
    }
    expect(onChange.mock.calls.map(([patch]) => patch.spacing)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect([...row.host.querySelectorAll(".spacing-ticks span")].map((tick) => tick.hasAttribute("data-default"))).toEqual([false, false, true, false, false, false, false, false, false]);
    expect(row.host.querySelector(".spacing-word")!.textContent).toBe("Relaxed");
    row.rerender(<SpacingRow value={1} onChange={onChange} />);
    expect(row.host.querySelector(".spacing-word")!.textContent).toBe("Compact");
    row.rerender(<SpacingRow value={2} onChange={onChange} />);
    expect([row.host.querySelector(".spacing-word")!.textContent, row.host.querySelector<HTMLButtonElement>(".spacing-state button")!.disabled]).toEqual(["Default", true]);
    // The word stands under the handle: the default step is the third of nine, a quarter along.
    expect(row.host.querySelector<HTMLElement>(".spacing-word")!.style.getPropertyValue("--spacing-at")).toBe("25%");
    row.unmount();
  });
});
