import { describe, expect, it, vi } from "vitest";
import { defaultSettings, onSettingsChanged, publishSettings, resetSettings, sender, type Settings } from "./settings";

describe("settings service", () => {
  it("resets to the defaults but keeps five keys", () => {
    const current: Settings = {
      ...defaultSettings,
      language: "de",
      mode: "source",
      defaultAppAskedAt: 42,
      exportTemplates: { de: "din" },
      exportVertical: { ja: true },
      shortcuts: { "view.palette": "mod+p" },
      spacingChosen: true,
      headingRulesChosen: true,
      themeChosen: true,
      displayZoom: 150,
      promptDefaultApp: true,
    };
    const reset = resetSettings(current);
    expect(reset).toMatchObject({ language: "de", mode: "source", defaultAppAskedAt: 42, exportTemplates: { de: "din" }, exportVertical: { ja: true } });
    expect(reset).toMatchObject({ shortcuts: {}, spacingChosen: false, headingRulesChosen: false, themeChosen: false, promptDefaultApp: false, displayZoom: 100 });
  });

  it("has no language key of its own and differs from the engine in promptDefaultApp", () => {
    expect("language" in defaultSettings).toBe(false);
    expect(defaultSettings.promptDefaultApp).toBe(false);
    expect(Object.keys(defaultSettings)).toHaveLength(42);
  });

  it("ignores its own broadcasts and applies the others'", async () => {
    const seen: Settings[] = [];
    const stop = await onSettingsChanged((s) => seen.push(s));
    await publishSettings({ ...defaultSettings, displayZoom: 110 });
    const other = new BroadcastChannel("kavelu:settings");
    other.postMessage({ sender: `${sender}-other`, settings: { ...defaultSettings, displayZoom: 125 } });
    // Messages come in the order they were sent: once the other window's has come,
    // our own would have come before it.
    await vi.waitFor(() => expect(seen.length).toBeGreaterThan(0), { timeout: 5000 });
    other.close();
    stop();
    expect(seen.map((s) => s.displayZoom)).toEqual([125]);
  });
});
