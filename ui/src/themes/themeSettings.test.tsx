import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mount } from "../../test/mount";
import { t } from "../i18n/translate";
import { ThemeActions, ThemeGrid, ThemeSettings, type ThemePatch } from "./ThemeSettings";
import { SpacingRow } from "../settings/SpacingRow";
import { resetSystemAppearance, type ThemeChoice } from "./themes";
import type { UserTheme } from "./userThemes";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ocean: UserTheme = {
  id: "ocean", name: "Ocean", dark: false, tokens: {}, fonts: { interface: "", writing: "", code: "" }, faces: [], css: "",
  problem: { key: "backend.themeFields", values: { detail: "ink" } },
};

afterEach(() => {
  delete (globalThis as Record<string, unknown>).__KAVELU__;
  document.body.replaceChildren();
  resetSystemAppearance();
});

describe("the theme controls", () => {
  it("marks the resolved card under auto without checking any, and shows a theme's problem", () => {
    const choice: ThemeChoice = { theme: "auto", themeLight: "violet", themeDark: "night" };
    const { host, unmount } = mount(<ThemeGrid settings={choice} themes={[ocean]} onChange={() => undefined} />);
    const cards = [...host.querySelectorAll<HTMLButtonElement>(".theme-card")];
    expect(cards.map((card) => card.dataset.themeChoice)).toEqual(["kavelu", "violet", "paper", "sky", "night", "violet-night", "ocean"]);
    expect(cards.filter((card) => card.getAttribute("aria-checked") === "true")).toEqual([]);
    expect(host.querySelector(".current")?.getAttribute("data-theme-choice")).toBe("violet");
    const problem = host.querySelector("[data-theme-choice=ocean] .theme-problem")?.textContent ?? "";
    expect(problem).toContain("ink");
    expect(cards[6]!.title).toBe(problem);
    expect(host.querySelector("[data-theme-choice=ocean] .theme-swatch")?.getAttribute("data-theme")).toBe("ocean");
    unmount();
  });

  it("is one Tab stop, the card in use, and chooses the next card with the arrows, round the ends", () => {
    const onChange = vi.fn<(patch: ThemePatch) => void>();
    const { host, unmount } = mount(<ThemeGrid settings={{ theme: "night", themeLight: "paper", themeDark: "night" }} themes={[ocean]} onChange={onChange} />);
    const cards = [...host.querySelectorAll<HTMLButtonElement>(".theme-card")];
    expect(cards.filter((card) => card.tabIndex === 0).map((card) => card.dataset.themeChoice)).toEqual(["night"]);
    const key = (card: HTMLButtonElement, name: string) => {
      card.focus();
      act(() => void card.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true })));
    };
    key(cards[4]!, "ArrowRight");
    expect(document.activeElement).toBe(cards[5]);
    key(cards[6]!, "ArrowDown");
    expect(document.activeElement).toBe(cards[0]);
    key(cards[0]!, "ArrowLeft");
    expect(onChange.mock.calls.map(([patch]) => patch.theme)).toEqual(["violet-night", "kavelu", "ocean"]);
    unmount();
  });

  it("sends every choice as a patch the writer made", () => {
    const onChange = vi.fn<(patch: ThemePatch) => void>();
    const { host, unmount } = mount(<ThemeSettings settings={{ theme: "auto", themeLight: "violet", themeDark: "night" }} themes={[ocean]} onChange={onChange} />);
    act(() => host.querySelector<HTMLButtonElement>("[data-theme-choice=ocean]")!.click());
    act(() => host.querySelector<HTMLInputElement>(".theme-follow input")!.click());
    const dark = host.querySelectorAll<HTMLSelectElement>(".theme-pair select")[1]!;
    act(() => {
      dark.value = "ocean";
      dark.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(onChange.mock.calls.map(([patch]) => patch)).toEqual([
      { theme: "ocean", themeChosen: true },
      { theme: "violet", themeChosen: true },
      { themeDark: "ocean", themeChosen: true },
    ]);
    unmount();
  });

  it("duplicates the theme in force with its palette, and reports a failure without reloading", async () => {
    const sent: Record<string, unknown>[] = [];
    let refuse = false;
    (globalThis as Record<string, unknown>).__KAVELU__ = {
      label: "main",
      invoke: (_command: string, args: { request: Record<string, unknown> }) => {
        sent.push(args.request);
        return refuse ? Promise.reject({ code: "Io", message: "no" }) : Promise.resolve("Night-copy");
      },
    };
    document.documentElement.style.setProperty("--ink", "#e4e5e1");
    const onReload = vi.fn();
    const onError = vi.fn();
    const { host, unmount } = mount(<ThemeActions settings={{ theme: "night", themeLight: "paper", themeDark: "night" }} onReload={onReload} onError={onError} />);
    const [folder, duplicate] = [...host.querySelectorAll<HTMLButtonElement>(".theme-actions button")];
    act(() => duplicate!.click());
    await vi.waitFor(() => expect(onReload).toHaveBeenCalledTimes(1));
    expect(sent[0]).toMatchObject({ type: "duplicateTheme", name: t("ui.themeCopyName", { name: t("ui.themeNight") }) });
    expect((sent[0]!.tokens as Record<string, string>).ink).toBe("#e4e5e1");
    refuse = true;
    act(() => folder!.click());
    await vi.waitFor(() => expect(onError).toHaveBeenCalledWith({ code: "Io", message: "no" }));
    expect(sent[1]).toEqual({ type: "revealThemes" });
    expect(onReload).toHaveBeenCalledTimes(1);
    document.documentElement.removeAttribute("style");
    unmount();
  });

  it("offers the nine spacing steps and returns to the default", () => {
    const onChange = vi.fn();
    const { host, unmount } = mount(<SpacingRow value={6} onChange={onChange} />);
    const slider = host.querySelector<HTMLInputElement>("input[type=range]")!;
    expect([slider.min, slider.max, slider.value]).toEqual(["0", "8", "6"]);
    act(() => slider.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    act(() => host.querySelector<HTMLButtonElement>(".spacing-row button")!.click());
    expect(onChange.mock.calls).toEqual([[{ spacing: 2, spacingChosen: true }], [{ spacing: 2, spacingChosen: true }]]);
    unmount();
  });
});
