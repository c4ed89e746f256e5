import { afterEach, describe, expect, it, vi } from "vitest";
import sheet from "./tokens.css?raw";
import { applyTheme, builtinThemes, palette, parseColor, resetSystemAppearance, resolveTheme, titleBarColor, titleBarToken, tokenNames, tokenNamesOf, watchTheme } from "./themes";
import { clampSpacing, spacingVariables } from "./spacing";

afterEach(() => {
  delete (globalThis as Record<string, unknown>).__KAVELU__;
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("style");
  resetSystemAppearance();
});

describe("the token sheet", () => {
  it("declares the hundred and one tokens in every built-in theme, with the fixed rows alike", () => {
    expect(tokenNames).toHaveLength(101);
    for (const id of ["kavelu", "paper", "night", "sky", "violet", "violet-night"]) {
      const rule = new RegExp(`\\[data-theme='${id}'\\][^{]*\\{([^}]*)\\}`).exec(sheet)?.[1] ?? "";
      expect(tokenNamesOf(rule), id).toEqual(tokenNames);
      expect(rule).toContain("--shot-veil: #00000073;");
      expect(rule).toContain("--provider-gemini: #4285f4;");
      expect(rule).toContain(id === "paper" ? "--brand: #7962cd;" : "--brand: var(--accent);");
    }
    expect(sheet.indexOf(":root,\n[data-theme='kavelu']")).toBeGreaterThan(0);
    expect(builtinThemes.map((t) => t.id)).toEqual(["kavelu", "violet", "paper", "sky", "night", "violet-night"]);
  });
});

describe("choosing and applying a theme", () => {
  it("resolves the choice, following the system only under auto", () => {
    expect(resolveTheme({ theme: "sky", themeLight: "paper", themeDark: "night" }, true)).toBe("sky");
    expect(resolveTheme({ theme: "auto", themeLight: "violet", themeDark: "night" }, true)).toBe("night");
    expect(resolveTheme({ theme: "auto", themeLight: "violet", themeDark: "night" }, false)).toBe("violet");
    expect(resolveTheme({ theme: "auto", themeLight: "", themeDark: "night" }, false)).toBe("paper");
  });

  it("puts the id and the colour scheme on the root and tells the window its theme and title-bar colour", async () => {
    const calls: [string, unknown][] = [];
    (globalThis as Record<string, unknown>).__KAVELU__ = { label: "main", shell: (fn: string, args: unknown) => (calls.push([fn, args]), Promise.resolve(null)) };
    document.documentElement.style.setProperty("--bar", "#1e2124");
    applyTheme("night");
    const root = document.documentElement;
    expect([root.getAttribute("data-theme"), root.style.colorScheme]).toEqual(["night", "dark"]);
    await vi.waitFor(() => expect(calls).toEqual([["window.set_theme", { theme: "dark" }], ["window.set_background_color", { color: [30, 33, 36, 255] }]]));
    applyTheme("ocean");
    expect(root.style.colorScheme).toBe("light");
    applyTheme("ocean", true, true);
    expect(root.style.colorScheme).toBe("dark");
    expect(titleBarToken(true)).toBe("--surface");
    expect(titleBarColor((token) => (token === "--bar" ? " #fff " : ""), false)).toEqual({ r: 255, g: 255, b: 255, a: 255 });
  });

  it("reads colours for the title bar", () => {
    const cases: [string, [number, number, number, number] | null][] = [
      ["#fff", [255, 255, 255, 255]], ["#0000", [0, 0, 0, 0]], ["#12345", null], ["rgb(255, 0, 0)", [255, 0, 0, 255]],
      ["rgba(0 0 0 / 50%)", [0, 0, 0, 128]], ["RGBA(0,0,0,0.5)", [0, 0, 0, 128]], ["rgb(300, -5, 0)", [255, 0, 0, 255]],
      ["rgb(1, 2)", null], ["hsl(0, 0%, 0%)", null], ["red", null], ["", null], ["rgb(a, 0, 0)", null], ["rgb(%, 0, 0)", null],
    ];
    for (const [text, channels] of cases) {
      const read = parseColor(text);
      expect(read && [read.r, read.g, read.b, read.a], text).toEqual(channels);
    }
  });

  it("reads the palette from the root, keys without their dashes, empty values left out", () => {
    const root = document.documentElement;
    root.style.setProperty("--accent", " #0969da ");
    root.style.setProperty("--ink", "#1f2328");
    const colours = palette();
    expect(colours.accent).toBe("#0969da");
    expect(colours.ink).toBe("#1f2328");
    expect(Object.keys(colours).every((key) => !key.startsWith("-") && colours[key] !== "")).toBe(true);
  });

  it("watches the system's appearance only under auto, from the desktop's reading", async () => {
    const listeners = new Map<string, (payload: unknown) => void>();
    (globalThis as Record<string, unknown>).__KAVELU__ = {
      label: "main",
      shell: (fn: string) => Promise.resolve(fn === "app.appearance" ? { dark: true } : null),
      listen: (event: string, handler: (payload: unknown) => void) => (listeners.set(event, handler), () => listeners.delete(event)),
    };
    const fixed = vi.fn();
    watchTheme({ theme: "sky", themeLight: "paper", themeDark: "night" }, fixed)();
    expect(listeners.size).toBe(0);
    const changed = vi.fn();
    const choice = { theme: "auto", themeLight: "paper", themeDark: "night" };
    const stop = watchTheme(choice, changed);
    await vi.waitFor(() => expect(changed).toHaveBeenCalledTimes(1));
    expect(resolveTheme(choice)).toBe("night");
    listeners.get("kavelu:appearance")?.({ dark: false });
    expect(changed).toHaveBeenCalledTimes(2);
    expect(resolveTheme(choice)).toBe("paper");
    stop();
    expect(listeners.size).toBe(0);
  });
});

describe("spacing steps", () => {
  it("clamps stored values and writes a step's properties", () => {
    const cases: [unknown, number][] = [[2.5, 2], ["3", 2], [undefined, 2], [Number.NaN, 2], [-1, 0], [12, 8], [5, 5]];
    for (const [value, step] of cases) expect(clampSpacing(value), String(value)).toBe(step);
    expect(spacingVariables(1)).toMatchObject({ "--prose-gap": "0.65em", "--prose-heading-scale": "0.8", "--prose-cell-pad": "3px" });
    expect(spacingVariables(4)).toMatchObject({ "--prose-gap": "1em", "--prose-leading": "1.8" });
  });
});
